#pragma once
// The X11 side of the program's small cards (the update splash, the
// on-screen notice): a borderless, always-on-top window that takes no input
// focus, with rounded corners (SHAPE) and a compositor opacity hint or
// per-pixel alpha. It owns its own X connection: the thread that opens it is
// the only one that uses it. One window at a time; a closed one may be
// followed by the next on the same connection.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "platform/screen_rect.hpp"

namespace reelvane::platform {

// Xft.dpi from an X resource database text ("Xft.dpi:\t192"); none when
// missing or not a positive number.
std::optional<double> parse_xft_dpi(std::string_view resources);

// The space a dock keeps free at the edges of the X screen
// (_NET_WM_STRUT_PARTIAL): a width from each edge of the whole screen and
// the range along that edge it covers (ends inclusive). A dock with only the
// older _NET_WM_STRUT covers its edges whole.
struct WindowStrut {
    std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
    std::uint32_t left_start_y = 0, left_end_y = 0;
    std::uint32_t right_start_y = 0, right_end_y = 0;
    std::uint32_t top_start_x = 0, top_end_x = 0;
    std::uint32_t bottom_start_x = 0, bottom_end_x = 0;
};

struct CardWindowSpec {
    std::string title;       // WM_NAME / _NET_WM_NAME
    std::string wm_class;    // class part of WM_CLASS
    std::string window_type = "_NET_WM_WINDOW_TYPE_SPLASH";
    // Placed and stacked by us alone: no window manager frames, moves or
    // focuses it.
    bool override_redirect = false;
    // A 32-bit visual, so a compositor blends the picture's own alpha
    // (falls back to the screen's visual where the server has none).
    bool argb = false;
    // An empty input shape: clicks reach the window below.
    bool click_through = false;
    ScreenRect rect;
    std::vector<ScreenRect> shape;  // the visible part, in window coordinates
    // _NET_WM_ICON: width, height, then non-premultiplied ARGB pixels.
    std::vector<std::uint32_t> icon;
};

class CardWindowX11 {
public:
    // Connects to $DISPLAY.
    static Result<std::unique_ptr<CardWindowX11>> connect();
    ~CardWindowX11();
    CardWindowX11(const CardWindowX11&) = delete;
    CardWindowX11& operator=(const CardWindowX11&) = delete;

    // The dpi the desktop asks fonts to use (Xft.dpi), 96 when unset.
    double xft_dpi() const;
    // The whole X screen.
    ScreenRect screen_rect() const;
    // The current desktop's entry of the window manager's _NET_WORKAREA;
    // none without one.
    std::optional<ScreenRect> work_area() const;
    // The struts of the window manager's clients (_NET_CLIENT_LIST), or of
    // the screen's top-level windows where no window manager lists them.
    std::vector<WindowStrut> dock_struts() const;

    // Creates and maps the window (opacity 0, not activated).
    Status open(const CardWindowSpec& spec);
    void set_opacity(double opacity);
    // Copies a premultiplied ARGB32 picture of the window's size onto it.
    void present(std::span<const std::uint32_t> argb, int width, int height, int stride_bytes);
    // Handles X events for up to timeout; false once the connection is gone.
    bool pump(std::chrono::milliseconds timeout);
    // Destroys the window; the connection stays for the next one.
    void close();
    std::uint32_t window_id() const { return window_; }

private:
    CardWindowX11() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint32_t window_ = 0;
};

}  // namespace reelvane::platform
