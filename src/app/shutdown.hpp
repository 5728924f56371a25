#pragma once
// The end of the process: a once-guarded shut-down that the main loop, the
// tray's quit command and the quit watchdog may all reach, from any thread,
// at the same time; and SIGTERM/SIGINT, which take the tray's quit path.

#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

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

inline constexpr std::string_view kSessionLostLine = "Verbindung zum X-Server verloren – Reelvane wird beendet";

// The quit when the X server went away: the tray's quit with no window to
// wait for (it cannot close without its server), so the shut-down runs at
// once on the calling thread; it logs kSessionLostLine first.
void quit_for_lost_session(TrayActions& actions, const std::function<void(std::string_view)>& log);

// SIGTERM and SIGINT take the tray's quit path, and a lost X server (see
// platform/session_loss.hpp) takes quit_for_lost_session. The handlers are
// installed first thing in a normal start, so a signal or loss during the
// start is not lost: it waits in a pipe until the thread that takes it runs.
void install_quit_signal_handlers();

// The thread "signale" that takes the signals' quit requests: each runs the
// tray's quit command with the given actions and sender; a lost session
// runs quit_for_lost_session with the same actions.
class QuitSignalThread {
public:
    QuitSignalThread(TrayActions& actions, WindowCommandSender sender);
    ~QuitSignalThread();

private:
    std::jthread thread_;
};

}  // namespace reelvane
