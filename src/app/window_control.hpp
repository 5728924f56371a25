#pragma once
// The program's hold on its window: the window-command channel (Show and
// Quit from the tray and from a second start) and the quit flag. The main
// loop takes the commands while no window is open, the window's per-frame
// update while it is.

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "core/window_commands.hpp"

namespace reelvane {

class WindowControl {
public:
    WindowControl();

    // A sender of the channel; the control keeps one of its own, so the
    // channel never runs out of senders.
    WindowCommandSender sender() const { return sender_; }
    // Waits up to `timeout`; whoever waits holds the channel for that long.
    RecvStatus wait_command(WindowCommand& out, std::chrono::milliseconds timeout);
    std::optional<WindowCommand> try_command();

    bool quit_requested() const { return quit_.load(); }
    void request_quit() { quit_.store(true); }

private:
    WindowCommandSender sender_;
    std::mutex receiver_mutex_;
    WindowCommandReceiver receiver_;
    std::atomic<bool> quit_{false};  // set by the tray's quit and the window's Quit; never cleared
};

}  // namespace reelvane
