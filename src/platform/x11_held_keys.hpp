#pragma once
// The keys held down right now, as the X server sees the whole keyboard
// (not only what reaches one window): the main window's hotkey capture
// reads them each frame while the user presses the new combination.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/x11_hotkeys.hpp"

namespace reelvane::platform {

struct HeldKeys {
    KeyModifiers modifiers;                // from the Control, Shift, Alt and Super keysyms
    std::vector<std::uint16_t> key_codes;  // settings key codes of the other held keys
};

// The keysyms of the held keys (their first level) in settings terms; a
// keysym no key code stands for is left out.
HeldKeys held_keys_from_keysyms(std::span<const std::uint32_t> keysyms);

// XQueryKeymap on the display of the main window (GLFW's); each held key
// code 8–255 through its level-0 keysym. None without that display. Main
// thread only.
std::optional<HeldKeys> read_held_keys();

}  // namespace reelvane::platform
