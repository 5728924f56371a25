#pragma once
// A rectangle on the X screen, in root-window pixels.

namespace reelvane::platform {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

}  // namespace reelvane::platform
