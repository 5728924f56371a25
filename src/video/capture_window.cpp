// Window capture through Composite: the window is redirected automatically
// (the server keeps drawing it on screen) and its backing pixmap is read.
// The server makes a new pixmap on every resize, so the name is taken again
// then. DestroyNotify and UnmapNotify close the capture.

#include <xcb/composite.h>

#include <algorithm>

#include <fmt/format.h>

#include "platform/xcb.hpp"
#include "video/capture_internal.hpp"
#include "video/monitors_internal.hpp"

namespace reelvane::video {
namespace {

using platform::XcbReply;

// The two flags and pixmap_ record which requests the server has accepted, so close() undoes just
// those, even when open() stopped halfway. width_, height_ and border_ always describe the pixmap
// last asked for.
class WindowBackend final : public Capture::Backend {
public:
    explicit WindowBackend(xcb_window_t window) : window_(window) {}

    Status open(xcb_connection_t* c, const xcb_screen_t& screen) override {
        if (!platform::extension_opcode(c, &xcb_composite_id))
            return std::unexpected(std::string("Composite fehlt auf dem X-Server"));
        XcbReply<xcb_composite_query_version_reply_t> v{
            xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr)};
        // Naming a window's pixmap, which name_pixmap() relies on, came with Composite 0.2. A
        // server with major version 1 passes whatever its minor number is.
        if (!v || (v->major_version == 0 && v->minor_version < 2))
            return std::unexpected(std::string("Composite 0.2 fehlt auf dem X-Server"));

        // Events first, so that an unmap right after the checks below is not missed.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        if (auto ok = platform::check_request(
                c, xcb_change_window_attributes_checked(c, window_, XCB_CW_EVENT_MASK, &mask));
            !ok)
            return std::unexpected(fmt::format("Fenster 0x{:x} nicht gefunden ({})", window_, ok.error()));
        events_selected_ = true;

        XcbReply<xcb_get_window_attributes_reply_t> attrs{
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window_), nullptr)};
        if (!attrs) return std::unexpected(fmt::format("Fenster 0x{:x} nicht gefunden", window_));
        // The server refuses to name the pixmap of a window that is not viewable, so this gives
        // the clearer message before anything is redirected.
        if (attrs->map_state != XCB_MAP_STATE_VIEWABLE)
            return std::unexpected(fmt::format("Fenster 0x{:x} ist nicht sichtbar", window_));
        XcbReply<xcb_get_geometry_reply_t> geo{xcb_get_geometry_reply(c, xcb_get_geometry(c, window_), nullptr)};
        if (!geo) return std::unexpected(fmt::format("Fenster 0x{:x} nicht gefunden", window_));
        if (auto ok = check_bgrx_format(*xcb_get_setup(c), screen, geo->depth, attrs->visual); !ok) return ok;
        width_ = geo->width;
        height_ = geo->height;
        border_ = geo->border_width;

        if (auto ok = platform::check_request(
                c, xcb_composite_redirect_window_checked(c, window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
            !ok)
            return std::unexpected("Fenster umleiten: " + ok.error());
        redirected_ = true;
        // Has to follow the redirection: only a redirected window has a pixmap of its own to name.
        if (auto ok = name_pixmap(c); !ok) return ok;

        refresh_hz_ = refresh_at_window(c, screen.root);
        return {};
    }

    // Each step resets its mark, so a second call sends nothing. The requests are unchecked: a
    // failure here is not reported to the caller.
    void close(xcb_connection_t* c) noexcept override {
        if (pixmap_ != XCB_NONE) xcb_free_pixmap(c, pixmap_);
        pixmap_ = XCB_NONE;
        if (redirected_) xcb_composite_unredirect_window(c, window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        redirected_ = false;
        if (events_selected_) {
            const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(c, window_, XCB_CW_EVENT_MASK, &none);
        }
        events_selected_ = false;
    }

    // The pixmap includes the window's border, while width_ and height_ do not. An 800×600 window
    // with a border of 2 has an 804×604 pixmap whose content starts at (2, 2).
    GrabArea area() const override {
        return {pixmap_, static_cast<std::int16_t>(border_), static_cast<std::int16_t>(border_), width_, height_};
    }
    xcb_drawable_t damage_drawable() const override { return window_; }
    // Damage is counted in window coordinates, whose origin lies inside the border, so unlike
    // area() there is no offset.
    xcb_rectangle_t damage_region() const override { return {0, 0, width_, height_}; }
    std::uint32_t refresh_hz() const override { return refresh_hz_; }

    SourceChange on_event(xcb_connection_t* c, const xcb_generic_event_t& event) override {
        SourceChange change;
        // The top bit only marks events that a client sent with SendEvent; with it left in, such
        // an event would match none of the cases.
        switch (event.response_type & 0x7F) {
            case XCB_DESTROY_NOTIFY:
                change.closed = reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window == window_;
                if (change.closed) {
                    // The server has freed the pixmap and the redirection with the window.
                    pixmap_ = XCB_NONE;
                    redirected_ = false;
                    // With the flags cleared, close() sends no request for a window id that no
                    // longer exists.
                    events_selected_ = false;
                }
                break;
            case XCB_UNMAP_NOTIFY:
                // The window still exists after an unmap, so the flags stay set and close() still
                // takes back the redirection and the event mask.
                change.closed = reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window == window_;
                break;
            case XCB_CONFIGURE_NOTIFY: {
                const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
                if (e.window != window_) break;
                // Moving or restacking a window sends this event too, and the pixmap stays the
                // same then. A new border width counts as a change because the border is part of
                // the pixmap.
                if (e.width == width_ && e.height == height_ && e.border_width == border_) break;
                width_ = e.width;
                height_ = e.height;
                border_ = e.border_width;
                if (pixmap_ != XCB_NONE) xcb_free_pixmap(c, pixmap_);
                // Cleared before the new name is tried: if that fails, close() must not free the
                // old id a second time.
                pixmap_ = XCB_NONE;
                if (!name_pixmap(c)) {
                    change.closed = true;  // only a window that is no longer viewable has no pixmap
                    break;
                }
                change.resized = true;
                break;
            }
            default: break;
        }
        return change;
    }

private:
    // The checked request waits for the server's answer, and pixmap_ changes only on success, so
    // it never holds an id the server refused.
    Status name_pixmap(xcb_connection_t* c) {
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        if (auto ok = platform::check_request(c, xcb_composite_name_window_pixmap_checked(c, window_, pixmap)); !ok)
            return std::unexpected("Fenster-Pixmap: " + ok.error());
        pixmap_ = pixmap;
        return {};
    }

    // The refresh rate of the monitor under the window's centre, else 60.
    std::uint32_t refresh_at_window(xcb_connection_t* c, xcb_window_t root) const {
        XcbReply<xcb_translate_coordinates_reply_t> pos{xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window_, root, 0, 0), nullptr)};
        if (!pos) return 60;
        // A 200 wide window at x = 1900 has its centre at 2000 and so counts for a monitor
        // starting at 1920. Right and bottom edges are exclusive, so of two adjoining monitors
        // only one matches.
        const std::int32_t cx = pos->dst_x + width_ / 2;
        const std::int32_t cy = pos->dst_y + height_ / 2;
        for (const auto& m : enumerate_monitors_on(c, root))
            if (cx >= m.left && cy >= m.top && cx < m.left + static_cast<std::int32_t>(m.width) &&
                cy < m.top + static_cast<std::int32_t>(m.height))
                return m.refresh_hz >= 2 ? m.refresh_hz : 60;
        return 60;
    }

    xcb_window_t window_;
    xcb_pixmap_t pixmap_ = XCB_NONE;
    bool redirected_ = false;
    bool events_selected_ = false;
    std::uint16_t width_ = 0;
    std::uint16_t height_ = 0;
    std::uint16_t border_ = 0;
    std::uint32_t refresh_hz_ = 60;
};

}  // namespace

// Only stores the id; whether the window exists and can be captured is found out in open().
std::unique_ptr<Capture::Backend> make_window_backend(std::uint32_t window) {
    return std::make_unique<WindowBackend>(window);
}

}  // namespace reelvane::video
