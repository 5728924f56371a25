#pragma once
// System-wide key grabs on the X server: each chord is grabbed on the root
// window for every keycode that gives its keysym, and again with Caps Lock
// and Num Lock held, so those locks do not switch a hotkey off. A held key
// fires once: the server is asked for detectable auto-repeat, and presses of
// a key that is already down are dropped. When the keyboard mapping changes
// every chord is grabbed anew for the new keycodes.
//
// One connection of its own; only the thread that connected may use it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.hpp"

namespace reelvane::platform {

struct KeyModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool super = false;
};

enum class KeyGrab { grabbed, taken, no_key };

struct KeyEvents {
    std::vector<int> pressed;  // ids, in the order pressed
    std::vector<int> lost;     // ids that a new keyboard mapping left without a grab
};

// The keysyms a settings key code stands for (the letter keys both cases,
// the first one preferred); empty for a code without one.
std::vector<std::uint32_t> keysyms_for_key_code(std::uint16_t vk);
// The other way round: the settings key code whose keysyms hold this one;
// none for a keysym no code stands for (the modifier keys among them).
std::optional<std::uint16_t> key_code_for_keysym(std::uint32_t keysym);

// The keysym's name as X and the shortcuts notation write it ("F8", "a",
// "space"); empty for an unknown keysym. Needs no X connection.
std::string keysym_name(std::uint32_t keysym);

class X11KeyGrabs {
public:
    // Connects to $DISPLAY.
    static Result<std::unique_ptr<X11KeyGrabs>> connect();
    ~X11KeyGrabs();
    X11KeyGrabs(const X11KeyGrabs&) = delete;
    X11KeyGrabs& operator=(const X11KeyGrabs&) = delete;

    int fd() const;
    bool broken() const;

    // keysyms in order of preference: the first that the layout has is grabbed.
    KeyGrab grab(int id, const std::vector<std::uint32_t>& keysyms, const KeyModifiers& modifiers);
    void release(int id);

    // Handles everything the server has sent; never blocks.
    KeyEvents read_events();

private:
    X11KeyGrabs() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace reelvane::platform
