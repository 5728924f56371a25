/*
 * Creates the window-command channel and lets one thread at a time use its receiving end.
 */
#include "app/window_control.hpp"

#include <utility>

namespace reelvane {

WindowControl::WindowControl() {
    auto [sender, receiver] = make_channel<WindowCommand>();
    sender_ = std::move(sender);
    receiver_ = std::move(receiver);
}

RecvStatus WindowControl::wait_command(WindowCommand& out, std::chrono::milliseconds timeout) {
    std::lock_guard lock(receiver_mutex_);
    return receiver_.recv_for(out, timeout);
}

// Does not wait for a command, but does block while a wait_command in another thread holds the
// mutex.
std::optional<WindowCommand> WindowControl::try_command() {
    std::lock_guard lock(receiver_mutex_);
    return receiver_.try_recv();
}

}  // namespace reelvane
