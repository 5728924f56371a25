#pragma once
// Global hotkeys. The settings keep each hotkey as a text ("F8", "Shift+F8");
// this module parses those texts into chords, lets the thread "hotkeys" hold
// them as grabs on the X server, and turns a press into the core's actions:
// save a clip, switch the replay buffer, save a temporary clip.
//
// Key codes are those of the settings' own notation (the Windows virtual-key
// numbers the texts were defined with); the X side maps them to keysyms and
// then to the keycodes of the current keyboard layout.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/channel.hpp"
#include "base/errors.hpp"
#include "core/settings.hpp"
#include "desktop/overlay_notice.hpp"

namespace reelvane {

inline constexpr std::uint32_t MOD_ALT = 1;
inline constexpr std::uint32_t MOD_CONTROL = 2;
inline constexpr std::uint32_t MOD_SHIFT = 4;
inline constexpr std::uint32_t MOD_WIN = 8;

struct Hotkey {
    std::uint32_t modifiers = 0;  // MOD_* bits
    std::uint16_t vk = 0;
    friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

// An error text, none (the trimmed text is empty: the action has no hotkey),
// or the chord.
using HotkeyParse = Result<std::optional<Hotkey>>;
HotkeyParse parse_hotkey(std::string_view text);

// The name a key has in hotkey texts; none for keys the texts cannot name.
std::optional<std::string> hotkey_key_name(std::uint16_t vk);

// The id a hotkey is registered under.
enum class HotkeyAction : int { clip = 1, toggle = 2, temp = 3 };

struct HotkeyTexts {
    std::string clip;
    std::string toggle;
    std::string temp;
};

// One re-registration request for the hotkey thread.
struct HotkeySet {
    HotkeyTexts texts;
    Sender<Status> reply;  // one answer: success or the error text
};

// What grabbing one chord came to.
enum class GrabOutcome {
    grabbed,
    taken,   // another program holds the chord
    no_key,  // no key of the current keyboard layout gives it
};

// The hotkey thread's hold on the keyboard (the X server's grabs, or a fake).
class HotkeyGrabber {
public:
    virtual ~HotkeyGrabber() = default;
    virtual void release(HotkeyAction id) = 0;
    virtual GrabOutcome grab(HotkeyAction id, const Hotkey& key) = 0;
};

// Replaces all three registrations: releases them, parses, refuses
// duplicates, then grabs in the order clip, toggle, temp up to the first
// failure (earlier grabs stay). Returns the reply for the requester.
Status apply_hotkey_set(HotkeyGrabber& grabber, const HotkeyTexts& texts);

// What a hotkey press reaches in the rest of the program. The start-up fills
// these once; an empty member makes that press do nothing.
struct HotkeyActions {
    std::function<void(bool temp)> save_clip;  // the core's save_clip_action
    // The core's apply with the change made to the live settings inside its
    // lock; the stored settings, or the text of the step that failed.
    std::function<Result<Settings>(const std::function<void(Settings&)>&)> apply_settings_with;
    std::function<void(const OverlayNotice&)> show_notice;  // empty: show_overlay_notice
};

// The work of one press: save, temporary save, or any other id switches the
// replay buffer (with an on-screen notice when the settings want notices).
void run_hotkey_action(int id, const HotkeyActions& actions);

// Starts the thread "hotkeys" once at start-up, before the first
// register_hotkeys, and waits until it runs.
void start_hotkey_thread(HotkeyActions actions);

// Replaces the registered hotkeys; waits at most 3 s for the hotkey thread.
// Concurrent callers are served one after the other.
Status register_hotkeys(const std::string& clip, const std::string& toggle, const std::string& temp);

// ---- Wayland sessions: the desktop portal's global shortcuts ----

// The portal's id of an action ("clip", "toggle", "temp") and back.
std::string_view shortcut_id(HotkeyAction id);
std::optional<HotkeyAction> action_of_shortcut(std::string_view id);
// The chord in the shortcuts notation the portal takes as preferred trigger:
// "CTRL+ALT+SHIFT+LOGO+" as held, then the key's keysym name ("F8", "a");
// empty without a key name.
std::string shortcut_trigger(const Hotkey& key, std::string_view key_name);
// True on a Wayland session whose desktop offers no global shortcuts: the
// keys then act only while a program of the X11 kind has the focus.
bool hotkeys_need_x11_focus();

// Body of a short thread started when the start-up registration failed:
// after 2 s a tray balloon tells the user.
void hotkey_warning_notice(const std::string& error);

}  // namespace reelvane
