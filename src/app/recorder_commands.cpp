#include "app/recorder_commands.hpp"

#include <utility>

namespace reelvane {

void RecorderCommands::post(RecorderCommand command) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(command));
    }
    changed_.notify_all();
}

bool RecorderCommands::post_if_taken(RecorderCommand command) {
    {
        std::lock_guard lock(mutex_);
        if (!taken_) return false;
        queue_.push_back(std::move(command));
    }
    changed_.notify_all();
    return true;
}

void RecorderCommands::wait_for(std::future<void>& kept) {
    try {
        kept.get();
    } catch (const std::future_error&) {
        // The thread ended before it got to the command.
    }
}

std::deque<RecorderCommand> RecorderCommands::take(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [&] { return !queue_.empty(); });
    return std::exchange(queue_, {});
}

void RecorderCommands::set_taken(bool taken) {
    std::deque<RecorderCommand> dropped;
    {
        std::lock_guard lock(mutex_);
        taken_ = taken;
        // Nobody takes what is left: its waiters see a broken promise.
        if (!taken) dropped.swap(queue_);
    }
}

}  // namespace reelvane
