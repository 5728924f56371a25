#pragma once
// Global hotkeys. The settings keep each hotkey as a text ("F8", "Shift+F8");
// this module parses those texts into chords, lets the thread "hotkeys" hold
// them as grabs on the X server, and turns a press into the core's actions:
// save a clip, switch the replay buffer, save a temporary clip.
//
// Key codes are those of the settings' own notation (the Windows virtual-key
// numbers the texts were defined with); the X side maps them to keysyms and
// then to the keycodes of the current keyboard layout.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/channel.hpp"
#include "base/errors.hpp"
#include "platform/unique_fd.hpp"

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

// What a hotkey press reaches in the rest of the program; the program
// posts each to the recorder thread and returns at once.
class HotkeyActions {
public:
    virtual ~HotkeyActions() = default;
    virtual void save_clip(bool temp) = 0;
    // The buffer switch (with its on-screen notice when the settings want notices).
    virtual void toggle_buffer() = 0;
};

// The work of one press: save, temporary save, or any other id switches the
// replay buffer.
void run_hotkey_action(int id, HotkeyActions& actions);

// The hotkeys' registration, as the apply of settings reaches it.
class HotkeyRegistrar {
public:
    virtual ~HotkeyRegistrar() = default;
    // Replaces the registered hotkeys (clip, toggle, temp); waits for the hotkey thread.
    virtual Status register_hotkeys(const std::string& clip, const std::string& toggle, const std::string& temp) = 0;
};

// The thread "hotkeys": it holds the grabs and turns presses into actions.
// Started once at start-up, before the first registration; stopped and
// joined when it goes.
class HotkeyThread final : public HotkeyRegistrar {
public:
    // Returns once the thread runs. A thread that cannot be created stops the program.
    explicit HotkeyThread(HotkeyActions& actions);
    ~HotkeyThread() override;
    HotkeyThread(const HotkeyThread&) = delete;
    HotkeyThread& operator=(const HotkeyThread&) = delete;

    // Waits at most 3 s for the hotkey thread; concurrent callers are served
    // one after the other.
    Status register_hotkeys(const std::string& clip, const std::string& toggle, const std::string& temp) override;

    // True on a Wayland session whose desktop offers no global shortcuts: the
    // keys then act only while a program of the X11 kind has the focus.
    bool need_x11_focus() const { return x11_focus_only_.load(std::memory_order_acquire); }

private:
    void run(std::stop_token stop, Sender<bool> ready);
    void wake() const;

    HotkeyActions& actions_;
    std::mutex register_mutex_;  // serialises whole register_hotkeys calls
    Sender<HotkeySet> requests_;
    Receiver<HotkeySet> queue_;  // the thread's side
    platform::UniqueFd wake_;
    std::atomic<bool> alive_{false};           // the thread runs and takes requests
    std::atomic<bool> x11_focus_only_{false};  // set once by the thread before it takes requests
    std::jthread thread_;                      // last: it uses everything above
};

// ---- Wayland sessions: the desktop portal's global shortcuts ----

// The portal's id of an action ("clip", "toggle", "temp") and back.
std::string_view shortcut_id(HotkeyAction id);
std::optional<HotkeyAction> action_of_shortcut(std::string_view id);
// The chord in the shortcuts notation the portal takes as preferred trigger:
// "CTRL+ALT+SHIFT+LOGO+" as held, then the key's keysym name ("F8", "a");
// empty without a key name.
std::string shortcut_trigger(const Hotkey& key, std::string_view key_name);

// "{} Ändere es in den Einstellungen." for the balloon that tells the user
// 2 s after the start that the hotkeys could not be registered.
std::string hotkey_warning_text(const std::string& error);

}  // namespace reelvane
