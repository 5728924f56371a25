#pragma once
// Which kind of desktop session the program runs in. On a Wayland session the
// screen is captured through the desktop portal and PipeWire, and global
// hotkeys go through the portal where it has them; the program's own windows
// still live on XWayland.

#include <string_view>

namespace reelvane::platform {

// WAYLAND_DISPLAY set (not empty) or XDG_SESSION_TYPE "wayland".
bool is_wayland_session(std::string_view wayland_display, std::string_view session_type);
// The same for this process's environment.
bool wayland_session();

}  // namespace reelvane::platform
