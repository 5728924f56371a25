#pragma once
// For the capture backends, which keep their own X connection: the monitor
// list read over that connection.

#include <xcb/xcb.h>

#include <optional>
#include <vector>

#include "video/monitors.hpp"

namespace reelvane::video {

// Sorted as enumerate_monitors; empty without RandR 1.5.
std::vector<MonitorInfo> enumerate_monitors_on(xcb_connection_t* c, xcb_window_t root);

struct MonitorRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const MonitorRect&) const = default;
};
// Only the rectangle of the monitor with that handle, in one request (for a
// connection that has run enumerate_monitors_on once); none when it is gone.
std::optional<MonitorRect> monitor_rect_on(xcb_connection_t* c, xcb_window_t root, std::uint32_t handle);

}  // namespace reelvane::video
