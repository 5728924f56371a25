#pragma once
// A panel of a desktop as the notice sees it: a mapped dock window on the
// test's X server that keeps room free at an edge with _NET_WM_STRUT_PARTIAL
// (12 cardinals: left, right, top, bottom, then the start and end of each).
// It lives, with its own connection, as long as the object.

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <expected>
#include <string>

namespace reelvane::test {

class DockWindow {
public:
    static std::expected<DockWindow, std::string> open(const std::string& display, std::int16_t x, std::int16_t y,
                                                       std::uint16_t width, std::uint16_t height,
                                                       const std::array<std::uint32_t, 12>& strut);
    DockWindow(DockWindow&& other) noexcept;
    DockWindow& operator=(DockWindow&&) = delete;
    ~DockWindow();

private:
    explicit DockWindow(xcb_connection_t* c) : connection_(c) {}
    xcb_connection_t* connection_ = nullptr;
};

}  // namespace reelvane::test
