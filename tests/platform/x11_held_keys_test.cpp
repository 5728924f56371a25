// Held X keys in the settings' key codes: the inverse of the hotkey grab's
// table, and the modifiers taken from their keysyms.

#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include "desktop/hotkeys.hpp"
#include "platform/x11_held_keys.hpp"

namespace reelvane::platform {
namespace {

TEST(KeyCodeForKeysym, EveryGrabbedKeysymLeadsBackToItsCode) {
    int named = 0;
    for (unsigned vk = 0; vk <= 0xFF; ++vk) {
        const auto syms = keysyms_for_key_code(static_cast<std::uint16_t>(vk));
        for (const std::uint32_t sym : syms) EXPECT_EQ(key_code_for_keysym(sym), vk) << std::hex << vk << " " << sym;
        // Every code a hotkey text can name is one the capture can see.
        if (hotkey_key_name(static_cast<std::uint16_t>(vk))) {
            ++named;
            EXPECT_FALSE(syms.empty()) << std::hex << vk;
        }
    }
    EXPECT_GT(named, 80);
}

TEST(HeldKeysFromKeysyms, ModifiersComeFromTheirKeysymsAndTheRestBecomeCodes) {
    const struct {
        std::vector<std::uint32_t> keysyms;
        KeyModifiers modifiers;
        std::vector<std::uint16_t> codes;
    } cases[] = {
        {{XK_Control_L, XK_Shift_R, XK_F9}, {.shift = true, .control = true}, {0x78}},
        {{XK_Alt_R, XK_Super_L, XK_a}, {.alt = true, .super = true}, {'A'}},
        {{XK_Control_R, XK_Alt_L, XK_Shift_L, XK_Super_R}, {true, true, true, true}, {}},
        {{XK_1, XK_Escape, XK_space, XK_Up, XF86XK_AudioPlay}, {}, {'1', 0x1B, 0x20, 0x26, 0xB3}},
        // The first level of a keypad digit without Num Lock, and keys no
        // hotkey text can name, give nothing.
        {{XK_KP_End, XK_ISO_Level3_Shift, XK_Meta_L, XK_dead_circumflex}, {}, {}},
    };
    for (const auto& c : cases) {
        const HeldKeys h = held_keys_from_keysyms(c.keysyms);
        EXPECT_EQ(h.key_codes, c.codes);
        EXPECT_EQ(h.modifiers.control, c.modifiers.control);
        EXPECT_EQ(h.modifiers.shift, c.modifiers.shift);
        EXPECT_EQ(h.modifiers.alt, c.modifiers.alt);
        EXPECT_EQ(h.modifiers.super, c.modifiers.super);
    }
}

}  // namespace
}  // namespace reelvane::platform
