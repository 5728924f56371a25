#pragma once
// The top-level windows of a process that are mapped, as the window tests
// count them after the main window has closed.

#include <cstdint>
#include <string>
#include <vector>

namespace reelvane::platform {

struct OwnWindow {
    std::string class_name;  // WM_CLASS class part, at most 128 characters
    std::string title;       // _NET_WM_NAME, else WM_NAME, at most 128 characters
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Mapped top-level windows ($DISPLAY) whose _NET_WM_PID is pid; empty without a display.
std::vector<OwnWindow> list_mapped_windows_of(std::uint32_t pid);

}  // namespace reelvane::platform
