/*
 * Takes the server's bitmap of held keys, turns each set bit into a keysym, and splits those into
 * modifier flags and settings key codes. The split needs no display, so it also works on a plain
 * list of keysyms.
 */
#include "platform/x11_held_keys.hpp"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
// Xlib's macros would rename our own types.
#undef Status
#undef Bool

namespace reelvane::platform {

HeldKeys held_keys_from_keysyms(std::span<const std::uint32_t> keysyms) {
    HeldKeys out;
    for (const std::uint32_t sym : keysyms) {
        switch (sym) {
            case XK_Control_L:
            case XK_Control_R: out.modifiers.control = true; break;
            case XK_Shift_L:
            case XK_Shift_R: out.modifiers.shift = true; break;
            case XK_Alt_L:
            case XK_Alt_R: out.modifiers.alt = true; break;
            case XK_Super_L:
            case XK_Super_R: out.modifiers.super = true; break;
            default:
                if (const auto code = key_code_for_keysym(sym)) out.key_codes.push_back(*code);
        }
    }
    return out;
}

std::optional<HeldKeys> read_held_keys() {
    ::Display* d = glfwGetX11Display();
    if (d == nullptr) return std::nullopt;
    char map[32] = {};
    XQueryKeymap(d, map);
    std::vector<std::uint32_t> keysyms;
    for (unsigned code = 8; code < 256; ++code) {
        // One bit per keycode, lowest bit first: keycode 38 is bit 6 of map[4].
        if ((static_cast<unsigned char>(map[code / 8]) & (1u << (code % 8))) == 0) continue;
        // Group 0, level 0: a held Shift must not turn the key's keysym into its shifted one.
        const KeySym sym = XkbKeycodeToKeysym(d, static_cast<KeyCode>(code), 0, 0);
        if (sym != NoSymbol) keysyms.push_back(static_cast<std::uint32_t>(sym));
    }
    return held_keys_from_keysyms(keysyms);
}

}  // namespace reelvane::platform
