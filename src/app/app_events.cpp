/*
 * Appends under the lock and asks for the repaint after releasing it; take moves the list out and
 * leaves an empty one.
 */
#include "app/app_events.hpp"

#include <utility>

#include "base/ui_context.hpp"

namespace reelvane {

void AppEvents::push(AppEvent event) {
    if (!ui_present()) return;
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    request_repaint();
}

std::vector<AppEvent> AppEvents::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
}

}  // namespace reelvane
