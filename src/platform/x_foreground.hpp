#pragma once
// The window in front and the process it belongs to. Each call opens its own
// short X connection ($DISPLAY), so any thread may ask.

#include <xcb/xcb.h>

#include <cstdint>

namespace reelvane::platform {

// The client window that the window manager reports as active
// (_NET_ACTIVE_WINDOW); 0 when there is none or no display.
std::uint32_t active_window(xcb_connection_t* c, xcb_window_t root);

// The process of the X client that owns the window, from the X-Resource
// extension; else the window's _NET_WM_PID; 0 when unknown. The server
// knows the pid only of local clients, and _NET_WM_PID is what the client
// claims about itself. A window that no longer exists has none.
std::uint32_t window_pid(xcb_connection_t* c, xcb_window_t window);

// Both steps on a connection of its own: 0 when no window is in front, or
// its process is unknown.
std::uint32_t foreground_window_pid();

}  // namespace reelvane::platform
