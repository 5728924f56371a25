#pragma once
// The queue of events for the window. An event is kept only while a window
// exists; the window takes the whole queue once per frame.

#include <mutex>
#include <vector>

#include "app/app_event.hpp"

namespace reelvane {

class AppEvents {
public:
    // Dropped while no window exists; otherwise queued, then one repaint request.
    void push(AppEvent event);
    // Everything queued, in order of arrival.
    std::vector<AppEvent> take();

private:
    std::mutex mutex_;
    std::vector<AppEvent> events_;
};

}  // namespace reelvane
