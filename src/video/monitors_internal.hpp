#pragma once
// For the capture backends, which keep their own X connection: the monitor
// list read over that connection.

#include <xcb/xcb.h>

#include <vector>

#include "video/monitors.hpp"

namespace reelvane::video {

// Sorted as enumerate_monitors; empty without RandR 1.5.
std::vector<MonitorInfo> enumerate_monitors_on(xcb_connection_t* c, xcb_window_t root);

}  // namespace reelvane::video
