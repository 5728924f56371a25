#pragma once
// The end of the process: a once-guarded shut-down that the main loop, the
// tray's quit command and the quit watchdog may all reach, from any thread,
// at the same time; and SIGTERM/SIGINT, which take the tray's quit path.

#include <functional>
#include <mutex>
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

// SIGTERM and SIGINT take the tray's quit path. The handlers are installed
// first thing in a normal start, so a signal during the start is not lost:
// it waits in a pipe until the thread that takes it runs.
void install_quit_signal_handlers();

// The thread "signale" that takes the signals' quit requests: each runs the
// tray's quit command with the given actions and sender.
class QuitSignalThread {
public:
    QuitSignalThread(TrayActions& actions, WindowCommandSender sender);
    ~QuitSignalThread();

private:
    std::jthread thread_;
};

}  // namespace reelvane
