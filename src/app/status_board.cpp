/*
 * Keeps one status behind a mutex, so readers get a consistent copy and an unchanged status causes
 * no repaint.
 */
#include "app/status_board.hpp"

#include <utility>

#include "base/ui_context.hpp"

namespace reelvane {

RecorderStatus StatusBoard::copy() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::string StatusBoard::message() const {
    std::lock_guard lock(mutex_);
    return status_.message;
}

void StatusBoard::publish(RecorderStatus status) {
    {
        std::lock_guard lock(mutex_);
        if (status_ == status) return;
        status_ = std::move(status);
    }
    // Asked for after the lock is released, so a reader woken by it does not block here.
    request_repaint();
}

}  // namespace reelvane
