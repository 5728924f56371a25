#pragma once
// The X11 side of the update splash: a borderless, always-on-top splash
// window that takes no input focus, with rounded corners (SHAPE) and a
// compositor opacity hint. It owns its own X connection: the thread that
// opens it is the only one that uses it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.hpp"

namespace reelvane::platform {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Xft.dpi from an X resource database text ("Xft.dpi:\t192"); none when
// missing or not a positive number.
std::optional<double> parse_xft_dpi(std::string_view resources);

struct SplashWindowSpec {
    std::string title;       // WM_NAME / _NET_WM_NAME
    std::string wm_class;    // class part of WM_CLASS
    ScreenRect rect;
    std::vector<ScreenRect> shape;  // the visible part, in window coordinates
    // _NET_WM_ICON: width, height, then non-premultiplied ARGB pixels.
    std::vector<std::uint32_t> icon;
};

class SplashWindowX11 {
public:
    // Connects to $DISPLAY.
    static Result<std::unique_ptr<SplashWindowX11>> connect();
    ~SplashWindowX11();
    SplashWindowX11(const SplashWindowX11&) = delete;
    SplashWindowX11& operator=(const SplashWindowX11&) = delete;

    // The dpi the desktop asks fonts to use (Xft.dpi), 96 when unset.
    double xft_dpi() const;
    // The whole X screen.
    ScreenRect screen_rect() const;

    // Creates and maps the window (opacity 0, not activated).
    Status open(const SplashWindowSpec& spec);
    void set_opacity(double opacity);
    // Copies a premultiplied ARGB32 picture of the window's size onto it.
    void present(std::span<const std::uint32_t> argb, int width, int height, int stride_bytes);
    // Handles X events for up to timeout; false once the connection is gone.
    bool pump(std::chrono::milliseconds timeout);
    std::uint32_t window_id() const { return window_; }

private:
    SplashWindowX11() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint32_t window_ = 0;
};

}  // namespace reelvane::platform
