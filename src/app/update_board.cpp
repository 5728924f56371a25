/*
 * Keeps the found update behind one mutex; readers get a copy, so nothing they hold depends on the
 * lock.
 */
#include "app/update_board.hpp"

#include <utility>

namespace reelvane {

std::optional<UpdateInfo> UpdateBoard::pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

void UpdateBoard::set_pending(std::optional<UpdateInfo> update) {
    std::lock_guard lock(mutex_);
    pending_ = std::move(update);
}

}  // namespace reelvane
