#pragma once
// The end of the process: a once-guarded shut-down (log, stop the recording,
// remove the tray icon, _exit(0)) that the main loop, the tray's quit command
// and the quit watchdog may all reach, from any thread, at the same time.

#include <functional>
#include <mutex>
#include <string_view>

#include "core/window_commands.hpp"
#include "desktop/tray.hpp"

namespace reelvane {

// Runs a body at most once; a caller arriving while it runs waits for it.
class OnceGuard {
public:
    explicit OnceGuard(std::function<void()> body) : body_(std::move(body)) {}
    void run() { std::call_once(once_, body_); }

private:
    std::once_flag once_;
    std::function<void()> body_;
};

struct ShutdownServices {
    std::function<void()> tray_remove_icon;  // empty: no tray icon to remove
    // Whether the main window exists but is hidden; empty: there is no window.
    std::function<bool()> main_window_hidden;
};
void set_shutdown_services(ShutdownServices services);

// Log "Reelvane beendet", stop the recording, remove the tray icon, end the
// process with exit code 0. Never returns.
[[noreturn]] void exit_app();
// exit_app the first time in the process; later callers wait for it (and so never return).
void shutdown_once();
// Body of the watchdog thread of a quit: 3 s later the process ends in any case.
void quit_watchdog_thread();

// The shut-down's part of the tray's actions: whether the window is hidden,
// shutdown_once, and the watchdog thread.
TrayActions quit_actions();

// The tray's quit command (tray_command with quit_actions): set the quit
// flag, shut down at once when the window exists but is hidden, send Quit on
// the channel, start the watchdog and ask the window for a repaint. SIGTERM
// and SIGINT take this path too.
void quit_from_tray(const WindowCommandSender& sender);

inline constexpr std::string_view kSessionLostLine = "Verbindung zum X-Server verloren – Reelvane wird beendet";

// The quit when the X server went away: the tray's quit with no window to
// wait for (it cannot close without its server), so the shut-down runs at
// once on the calling thread; it logs kSessionLostLine first.
void quit_for_lost_session(const TrayActions& actions, const std::function<void(std::string_view)>& log);

// SIGTERM and SIGINT take the tray's quit path, and a lost X server (see
// platform/session_loss.hpp) takes quit_for_lost_session. The handlers are
// installed first thing in a normal start, so a signal or loss during the
// start is not lost: it waits in a pipe until the thread that takes it (with
// a sender of its own) runs.
void install_quit_signal_handlers();
void start_quit_signal_thread(WindowCommandSender sender);

}  // namespace reelvane
