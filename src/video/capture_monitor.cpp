// Monitor capture: the monitor's rectangle of the root window. The monitor is
// followed by its RandR handle: a mode change moves or resizes the rectangle,
// and a monitor that is no longer listed closes the capture.

#include <xcb/randr.h>

#include <algorithm>

#include <fmt/format.h>

#include "platform/xcb.hpp"
#include "video/capture_internal.hpp"
#include "video/monitors_internal.hpp"

namespace reelvane::video {
namespace {

class MonitorBackend final : public Capture::Backend {
public:
    explicit MonitorBackend(std::uint32_t handle) : handle_(handle) {}

    Status open(xcb_connection_t* c, const xcb_screen_t& screen) override {
        root_ = screen.root;
        if (auto ok = check_bgrx_format(*xcb_get_setup(c), screen, screen.root_depth, screen.root_visual); !ok)
            return ok;
        if (const auto* randr = xcb_get_extension_data(c, &xcb_randr_id); randr != nullptr && randr->present) {
            randr_event_ = randr->first_event;
            xcb_randr_select_input(c, root_,
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        }
        if (!refresh(c)) return std::unexpected(fmt::format("Monitor {} nicht gefunden", handle_));
        return {};
    }

    void close(xcb_connection_t* c) noexcept override {
        if (randr_event_ != 0) xcb_randr_select_input(c, root_, 0);
    }

    GrabArea area() const override { return area_; }
    xcb_drawable_t damage_drawable() const override { return root_; }
    xcb_rectangle_t damage_region() const override { return {area_.x, area_.y, area_.width, area_.height}; }
    std::uint32_t refresh_hz() const override { return refresh_hz_; }

    SourceChange on_event(xcb_connection_t* c, const xcb_generic_event_t& event) override {
        const std::uint8_t type = event.response_type & 0x7F;
        if (randr_event_ == 0 || (type != randr_event_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY && type != randr_event_ + XCB_RANDR_NOTIFY))
            return {};
        return check(c);
    }

    // Mode changes and --setmonitor do not all send events; a look once a
    // second catches the rest.
    SourceChange check(xcb_connection_t* c) override {
        const GrabArea before = area_;
        SourceChange change;
        if (!refresh(c)) {
            change.closed = true;
            return change;
        }
        change.resized = before.x != area_.x || before.y != area_.y || before.width != area_.width ||
                         before.height != area_.height;
        return change;
    }

private:
    // Looks the monitor up again; false when it is gone. The first look also
    // takes the refresh rate, which paces the capture for its whole run.
    bool refresh(xcb_connection_t* c) {
        std::optional<MonitorRect> rect;
        if (!opened_) {
            const auto monitors = enumerate_monitors_on(c, root_);
            const auto it = std::find_if(monitors.begin(), monitors.end(),
                                         [&](const MonitorInfo& m) { return m.handle == handle_; });
            if (it == monitors.end()) return false;
            refresh_hz_ = it->refresh_hz >= 2 ? it->refresh_hz : 60;
            rect = MonitorRect{it->left, it->top, it->width, it->height};
            opened_ = true;
        } else {
            rect = monitor_rect_on(c, root_, handle_);
            if (!rect) return false;
        }
        // The root may have shrunk under a monitor that RandR still lists;
        // reading outside it would fail.
        std::int32_t root_w = 0;
        std::int32_t root_h = 0;
        platform::XcbReply<xcb_get_geometry_reply_t> geo{xcb_get_geometry_reply(c, xcb_get_geometry(c, root_), nullptr)};
        if (geo) {
            root_w = geo->width;
            root_h = geo->height;
        }
        const std::int32_t x0 = std::clamp(rect->left, 0, root_w);
        const std::int32_t y0 = std::clamp(rect->top, 0, root_h);
        const std::int32_t x1 = std::clamp(rect->left + static_cast<std::int32_t>(rect->width), 0, root_w);
        const std::int32_t y1 = std::clamp(rect->top + static_cast<std::int32_t>(rect->height), 0, root_h);
        area_ = {root_, static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0),
                 static_cast<std::uint16_t>(x1 - x0), static_cast<std::uint16_t>(y1 - y0)};
        return true;
    }

    std::uint32_t handle_;
    xcb_window_t root_ = XCB_NONE;
    std::uint8_t randr_event_ = 0;
    GrabArea area_;
    std::uint32_t refresh_hz_ = 60;
    bool opened_ = false;
};

}  // namespace

std::unique_ptr<Capture::Backend> make_monitor_backend(std::uint32_t monitor_handle) {
    return std::make_unique<MonitorBackend>(monitor_handle);
}

}  // namespace reelvane::video
