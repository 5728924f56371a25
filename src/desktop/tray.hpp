#pragma once
// The tray icon: the program sits in the desktop's tray (a
// StatusNotifierItem) while its window is closed, with the menu "Reelvane
// öffnen", "Clip speichern", "Beenden"; a click on the icon opens the window.
// Other parts show balloons through it (a hotkey conflict, an update).
// The thread "tray" owns the item; menu choices become TrayCommands handled
// by tray_command.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/window_commands.hpp"

namespace reelvane {

enum class TrayCommand : std::uint8_t { open = 0, save_clip = 1, quit = 2 };

// What the tray's commands reach outside this module. The start-up fills
// them once; an empty member is skipped.
struct TrayActions {
    std::function<void()> request_quit;        // sets the core's quit flag
    std::function<void()> show_main_window;    // brings the window to the front (posted to the main thread)
    std::function<bool()> main_window_hidden;  // the window exists and is not visible
    std::function<void(bool temp)> save_clip;  // the core's save_clip_action
    std::function<void()> shutdown_once;       // the core's once-only shut-down; ends the process
    std::function<void()> start_quit_watchdog; // the core's 3-s watchdog that forces the shut-down
};

// Open: show the window, then Show on the channel. SaveClip: a normal clip.
// Quit: the quit flag, the shut-down at once when the window is hidden,
// Quit on the channel, the watchdog. A repaint request after each.
void tray_command(const TrayActions& actions, const WindowCommandSender& commands, TrayCommand command);

// Once at start-up: starts the thread "tray"; its commands go to the core's
// window-command channel.
void start_tray_thread(WindowCommandSender commands, TrayActions actions);

// Runs the handler of the running tray thread with the command; nothing
// before the tray thread has set it (false then).
bool tray_dispatch_command(TrayCommand command);

// Whether the desktop shows the tray icon now: false until a watcher with a
// host took it, and again once the watcher leaves the bus. Any thread.
bool tray_icon_shown();

// A balloon from any thread; lost before the tray icon exists.
void tray_balloon(const std::string& title, const std::string& text);
// Body of a short thread that reports a problem of the start: the balloon
// comes 2 s later, when the tray icon is up.
void start_up_balloon(const std::string& title, const std::string& text);
// Takes the icon out of the tray (shut-down, before an update installs).
void tray_remove_icon();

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
