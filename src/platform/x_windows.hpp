#pragma once
// Read-only views of the X display's top-level windows: who owns them, whether
// a user would call them open, their client size, and their icons. Each call
// opens its own short connection ($DISPLAY), so any thread may use them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_rect.hpp"

namespace reelvane::platform {

struct TopWindow {
    std::uint32_t id = 0;
    std::uint32_t pid = 0;       // X-Resource client pid, else _NET_WM_PID; 0 when unknown
    bool visible = false;        // mapped, or iconified (a minimised window still counts as open)
    bool iconic = false;         // WM_STATE Iconic or _NET_WM_STATE_HIDDEN
    bool owned = false;          // WM_TRANSIENT_FOR names another window
    bool titled = false;         // a non-empty _NET_WM_NAME or WM_NAME
    std::int32_t width = 0;      // client area in pixels
    std::int32_t height = 0;
};

// _NET_CLIENT_LIST in its order; without a window manager the root's
// children (bottom to top), override-redirect and input-only windows left
// out. Empty when the display cannot be opened.
std::vector<TopWindow> list_top_windows();

// A window's client area in root coordinates; none when the window is gone
// or the display cannot be opened.
std::optional<ScreenRect> window_rect_on_root(std::uint32_t window);

// Straight (not premultiplied) RGBA, rows top first.
struct RgbaPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// The window's icon for a 64 x 64 tile: the best-fitting _NET_WM_ICON entry,
// else the WM_HINTS icon pixmap with its mask.
std::optional<RgbaPixels> read_window_icon(std::uint32_t window);

// Picks from a _NET_WM_ICON value (width, height, ARGB pixels, repeated): the
// smallest entry of at least want x want, else the largest. Entries that run
// past the end or exceed 1024 pixels a side end the parse.
std::optional<RgbaPixels> pick_net_wm_icon(const std::uint32_t* data, std::size_t count, int want);

}  // namespace reelvane::platform
