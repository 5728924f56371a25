#pragma once
// The tray icon: the program sits in the desktop's tray (a
// StatusNotifierItem) while its window is closed, with the menu "Reelvane
// öffnen", "Clip speichern", "Beenden"; a click on the icon opens the window.
// Other parts show balloons through it (a hotkey conflict, an update).
// The thread "tray" owns the item; menu choices become TrayCommands handled
// by tray_command.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "base/channel.hpp"
#include "core/window_commands.hpp"
#include "platform/unique_fd.hpp"

namespace reelvane {

namespace platform {
class StatusNotifierTray;
}

enum class TrayCommand : std::uint8_t { open = 0, save_clip = 1, quit = 2 };

// What the tray's commands reach outside this module.
class TrayActions {
public:
    virtual ~TrayActions() = default;
    virtual void request_quit() = 0;        // sets the program's quit flag
    virtual void show_main_window() = 0;    // brings the window to the front (posted to the main thread)
    virtual bool main_window_hidden() = 0;  // the window exists and is not visible
    virtual void save_clip() = 0;           // a normal clip of the buffer
    virtual void shutdown_once() = 0;       // the once-only shut-down; ends the process
    virtual void start_quit_watchdog() = 0; // the 3-s watchdog that forces the shut-down
};

// Open: show the window, then Show on the channel. SaveClip: a normal clip.
// Quit: the quit flag, the shut-down at once when the window is hidden,
// Quit on the channel, the watchdog. A repaint request after each.
void tray_command(TrayActions& actions, const WindowCommandSender& commands, TrayCommand command);

// The thread "tray" and its item. Started once at start-up; its commands go
// to the program's window-command channel. Stopped and joined when it goes.
class Tray {
public:
    // A thread that cannot be created stops the program.
    Tray(WindowCommandSender commands, TrayActions& actions);
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // A balloon from any thread; lost before the tray icon exists.
    void balloon(const std::string& title, const std::string& text);
    // Takes the icon out of the tray (shut-down, before an update installs).
    void remove_icon();
    // Stops the tray thread and joins it, unless it is the caller (its menu's Quit).
    void end();
    // Whether the desktop shows the icon now: false until a watcher with a
    // host took it, and again once the watcher leaves the bus. Any thread.
    bool icon_shown() const { return shown_.load(); }
    // The menu's "Beenden", also where no icon could be shown.
    void quit() { dispatch(TrayCommand::quit); }

private:
    struct Request {
        enum class Kind { balloon, remove_icon };
        Kind kind = Kind::balloon;
        std::string title;
        std::string text;
        Sender<bool> done;  // remove_icon: answered once the icon is gone
    };
    void run(std::stop_token stop);
    void dispatch(TrayCommand command);
    void handle_requests(platform::StatusNotifierTray& item);
    void log_no_tray_once(const std::string& why);
    void wake() const;

    WindowCommandSender commands_;
    TrayActions& actions_;
    platform::UniqueFd wake_;
    Sender<Request> requests_in_;
    Receiver<Request> requests_;
    std::atomic<bool> icon_ready_{false};  // the item exists: balloons and removal reach it
    std::atomic<bool> no_tray_logged_{false};
    std::atomic<bool> shown_{false};
    platform::StatusNotifierTray* item_ = nullptr;  // the tray thread's own item; read on that thread only
    std::jthread thread_;  // last: it uses everything above
};

// ---- The menu and the texts, free of the bus.

struct TrayMenuItem {
    int id = 0;
    std::string_view label;  // empty for the separator
    bool separator = false;
};
// In menu order: 1 "Reelvane öffnen", 2 "Clip speichern", the separator, 3 "Beenden".
std::span<const TrayMenuItem> tray_menu_items();
// The command of a chosen entry (id − 1); none for anything else.
std::optional<TrayCommand> tray_menu_command(int id);

// Limits in UTF-16 units, the terminating unit included, as tray hosts and
// notification daemons of the other platform cap them.
inline constexpr std::size_t kTooltipUnits = 128;
inline constexpr std::size_t kBalloonTitleUnits = 64;
inline constexpr std::size_t kBalloonTextUnits = 256;

// The longest prefix of whole code points that fits units − 1 UTF-16 units;
// invalid bytes become U+FFFD, so the result is always valid UTF-8.
std::string cut_to_utf16_units(std::string_view text, std::size_t units);

}  // namespace reelvane
