#include "platform/x11_splash.hpp"

#include <poll.h>

#include <cairo-xcb.h>
#include <cairo.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "platform/xcb.hpp"

namespace reelvane::platform {
namespace {

constexpr std::uint32_t kResourceCap = 1 << 20;  // in 32-bit units

xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
    return intern_atom(c, name).value_or(static_cast<xcb_atom_t>(XCB_ATOM_NONE));
}

void set_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::uint8_t format,
                  std::size_t count, const void* data) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, format, static_cast<std::uint32_t>(count), data);
}

void set_cardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                   std::span<const std::uint32_t> values) {
    set_property(c, w, property, type, 32, values.size(), values.data());
}

}  // namespace

std::optional<double> parse_xft_dpi(std::string_view text) {
    std::optional<double> found;
    while (!text.empty()) {
        const auto eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        constexpr std::string_view key = "Xft.dpi:";
        if (!line.starts_with(key)) continue;
        line.remove_prefix(key.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
        double value = 0;
        const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
        if (ec != std::errc() || end != line.data() + line.size() || !std::isfinite(value) || value <= 0 || value > 10000)
            continue;
        found = value;
    }
    return found;
}

struct SplashWindowX11::Impl {
    XcbConnection x;
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_visualtype_t* visual = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
    cairo_surface_t* surface = nullptr;
    xcb_atom_t opacity_atom = XCB_ATOM_NONE;
    std::optional<std::uint32_t> last_opacity;

    ~Impl() {
        if (surface) cairo_surface_destroy(surface);
        if (window != XCB_WINDOW_NONE && !x.broken()) {
            xcb_destroy_window(conn, window);
            xcb_flush(conn);
        }
    }
};

Result<std::unique_ptr<SplashWindowX11>> SplashWindowX11::connect() {
    auto x = XcbConnection::connect();
    if (!x) return std::unexpected(x.error());
    std::unique_ptr<SplashWindowX11> self(new SplashWindowX11());
    self->impl_ = std::make_unique<Impl>();
    auto& impl = *self->impl_;
    impl.x = std::move(*x);
    impl.conn = impl.x.get();
    impl.screen = impl.x.screen();
    for (auto d = xcb_screen_allowed_depths_iterator(impl.screen); d.rem && !impl.visual; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == impl.screen->root_visual) {
                impl.visual = v.data;
                break;
            }
    if (!impl.visual) return std::unexpected(std::string("X-Server: Visual des Bildschirms fehlt"));
    return self;
}

SplashWindowX11::~SplashWindowX11() = default;

double SplashWindowX11::xft_dpi() const {
    auto* c = impl_->conn;
    XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, impl_->screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, kResourceCap),
        nullptr));
    if (!r || r->format != 8) return 96.0;
    const auto* data = static_cast<const char*>(xcb_get_property_value(r.get()));
    const auto dpi = parse_xft_dpi(std::string_view(data, static_cast<std::size_t>(xcb_get_property_value_length(r.get()))));
    return dpi.value_or(96.0);
}

ScreenRect SplashWindowX11::screen_rect() const {
    return {0, 0, impl_->screen->width_in_pixels, impl_->screen->height_in_pixels};
}

Status SplashWindowX11::open(const SplashWindowSpec& spec) {
    auto& impl = *impl_;
    auto* c = impl.conn;
    const auto w = static_cast<std::uint16_t>(std::clamp(spec.rect.width, 1, 32767));
    const auto h = static_cast<std::uint16_t>(std::clamp(spec.rect.height, 1, 32767));
    impl.window = xcb_generate_id(c);
    // No background: the window is painted whole on every tick.
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0,
                                    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    auto cookie = xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, impl.window, impl.screen->root,
                                            static_cast<std::int16_t>(spec.rect.x), static_cast<std::int16_t>(spec.rect.y),
                                            w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, impl.screen->root_visual,
                                            XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK, values);
    if (auto ok = check_request(c, cookie); !ok) {
        impl.window = XCB_WINDOW_NONE;
        return std::unexpected(fmt::format("Splash-Fenster: {}", ok.error()));
    }
    window_ = impl.window;

    const xcb_atom_t utf8 = intern(c, "UTF8_STRING");
    set_property(c, impl.window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, spec.title.size(), spec.title.data());
    set_property(c, impl.window, intern(c, "_NET_WM_NAME"), utf8, 8, spec.title.size(), spec.title.data());
    const std::string wm_class = std::string("Reelvane") + '\0' + spec.wm_class + '\0';
    set_property(c, impl.window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wm_class.size(), wm_class.data());

    const xcb_atom_t splash_type = intern(c, "_NET_WM_WINDOW_TYPE_SPLASH");
    set_cardinals(c, impl.window, intern(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, std::span(&splash_type, 1));
    const std::uint32_t states[] = {intern(c, "_NET_WM_STATE_ABOVE"), intern(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                    intern(c, "_NET_WM_STATE_SKIP_PAGER")};
    set_cardinals(c, impl.window, intern(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, states);
    const xcb_atom_t motif = intern(c, "_MOTIF_WM_HINTS");
    const std::uint32_t no_decorations[] = {2, 0, 0, 0, 0};  // flags: decorations; decorations: none
    set_cardinals(c, impl.window, motif, motif, no_decorations);
    // WM_HINTS with InputHint and input = False: the card never takes the focus.
    const std::uint32_t wm_hints[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    set_cardinals(c, impl.window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, wm_hints);
    // WM_NORMAL_HINTS: program position (USPosition|PPosition) and a fixed size.
    std::uint32_t size_hints[18] = {};
    size_hints[0] = 1 | 4 | 8 | 16 | 32;
    size_hints[1] = static_cast<std::uint32_t>(spec.rect.x);
    size_hints[2] = static_cast<std::uint32_t>(spec.rect.y);
    size_hints[3] = size_hints[5] = size_hints[7] = w;
    size_hints[4] = size_hints[6] = size_hints[8] = h;
    set_cardinals(c, impl.window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, size_hints);
    const std::uint32_t user_time = 0;  // shown without activation
    set_cardinals(c, impl.window, intern(c, "_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, std::span(&user_time, 1));
    if (spec.icon.size() > 2) set_cardinals(c, impl.window, intern(c, "_NET_WM_ICON"), XCB_ATOM_CARDINAL, spec.icon);

    if (!spec.shape.empty()) {
        std::vector<xcb_rectangle_t> rects;
        rects.reserve(spec.shape.size());
        for (const auto& r : spec.shape)
            rects.push_back({static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
                             static_cast<std::uint16_t>(r.width), static_cast<std::uint16_t>(r.height)});
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, impl.window, 0, 0,
                             static_cast<std::uint32_t>(rects.size()), rects.data());
    }
    impl.opacity_atom = intern(c, "_NET_WM_WINDOW_OPACITY");
    set_opacity(0.0);
    impl.surface = cairo_xcb_surface_create(c, impl.window, impl.visual, w, h);
    xcb_map_window(c, impl.window);
    xcb_flush(c);
    return {};
}

void SplashWindowX11::set_opacity(double opacity) {
    auto& impl = *impl_;
    if (impl.window == XCB_WINDOW_NONE) return;
    const auto value = static_cast<std::uint32_t>(std::clamp(opacity, 0.0, 1.0) * 4294967295.0);
    if (impl.last_opacity == value) return;
    impl.last_opacity = value;
    set_cardinals(impl.conn, impl.window, impl.opacity_atom, XCB_ATOM_CARDINAL, std::span(&value, 1));
}

void SplashWindowX11::present(std::span<const std::uint32_t> argb, int width, int height, int stride_bytes) {
    auto& impl = *impl_;
    if (!impl.surface || argb.size() * 4 < static_cast<std::size_t>(stride_bytes) * static_cast<std::size_t>(height)) return;
    // cairo only reads the picture through this surface.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(argb.data()));
    cairo_surface_t* picture = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height, stride_bytes);
    cairo_t* cr = cairo_create(impl.surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(picture);
    cairo_surface_flush(impl.surface);
    xcb_flush(impl.conn);
}

bool SplashWindowX11::pump(std::chrono::milliseconds timeout) {
    auto* c = impl_->conn;
    if (xcb_connection_has_error(c)) return false;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::max<long long>(timeout.count(), 0)));
    for (XcbReply<xcb_generic_event_t> ev(xcb_poll_for_event(c)); ev; ev.reset(xcb_poll_for_event(c))) {
    }
    return xcb_connection_has_error(c) == 0;
}

}  // namespace reelvane::platform
