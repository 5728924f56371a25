#include "platform/x11_card_window.hpp"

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

#include "platform/session_loss.hpp"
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

struct CardWindowX11::Impl {
    XcbConnection x;
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_visualtype_t* visual = nullptr;       // the screen's
    xcb_visualtype_t* argb_visual = nullptr;  // depth 32, none when the server has none
    xcb_colormap_t argb_colormap = XCB_NONE;
    xcb_window_t window = XCB_WINDOW_NONE;
    cairo_surface_t* surface = nullptr;
    xcb_atom_t opacity_atom = XCB_ATOM_NONE;
    std::optional<std::uint32_t> last_opacity;

    ~Impl() {
        close();
        if (argb_colormap != XCB_NONE && !x.broken()) xcb_free_colormap(conn, argb_colormap);
    }

    void close() {
        if (surface) cairo_surface_destroy(surface);
        surface = nullptr;
        if (window != XCB_WINDOW_NONE && !x.broken()) {
            xcb_destroy_window(conn, window);
            xcb_flush(conn);
        }
        window = XCB_WINDOW_NONE;
        last_opacity.reset();
    }
};

Result<std::unique_ptr<CardWindowX11>> CardWindowX11::connect() {
    auto x = XcbConnection::connect();
    if (!x) return std::unexpected(x.error());
    std::unique_ptr<CardWindowX11> self(new CardWindowX11());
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
    for (auto d = xcb_screen_allowed_depths_iterator(impl.screen); d.rem && !impl.argb_visual; xcb_depth_next(&d)) {
        if (d.data->depth != 32) continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                impl.argb_visual = v.data;
                break;
            }
    }
    if (impl.argb_visual) {
        impl.argb_colormap = xcb_generate_id(impl.conn);
        xcb_create_colormap(impl.conn, XCB_COLORMAP_ALLOC_NONE, impl.argb_colormap, impl.screen->root,
                            impl.argb_visual->visual_id);
    }
    return self;
}

CardWindowX11::~CardWindowX11() = default;

double CardWindowX11::xft_dpi() const {
    auto* c = impl_->conn;
    XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, impl_->screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, kResourceCap),
        nullptr));
    if (!r || r->format != 8) return 96.0;
    const auto* data = static_cast<const char*>(xcb_get_property_value(r.get()));
    const auto dpi = parse_xft_dpi(std::string_view(data, static_cast<std::size_t>(xcb_get_property_value_length(r.get()))));
    return dpi.value_or(96.0);
}

ScreenRect CardWindowX11::screen_rect() const {
    return {0, 0, impl_->screen->width_in_pixels, impl_->screen->height_in_pixels};
}

Status CardWindowX11::open(const CardWindowSpec& spec) {
    auto& impl = *impl_;
    auto* c = impl.conn;
    impl.close();
    const auto w = static_cast<std::uint16_t>(std::clamp(spec.rect.width, 1, 32767));
    const auto h = static_cast<std::uint16_t>(std::clamp(spec.rect.height, 1, 32767));
    const bool argb = spec.argb && impl.argb_visual != nullptr;
    xcb_visualtype_t* visual = argb ? impl.argb_visual : impl.visual;
    impl.window = xcb_generate_id(c);
    // No background: the window is painted whole on every tick. A window of
    // another depth than its parent needs its own border pixel and colormap.
    std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL;
    std::vector<std::uint32_t> values = {XCB_BACK_PIXMAP_NONE, 0};
    if (spec.override_redirect) {
        mask |= XCB_CW_OVERRIDE_REDIRECT;
        values.push_back(1);
    }
    mask |= XCB_CW_EVENT_MASK;
    values.push_back(XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    if (argb) {
        mask |= XCB_CW_COLORMAP;
        values.push_back(impl.argb_colormap);
    }
    auto cookie = xcb_create_window_checked(c, argb ? 32 : XCB_COPY_FROM_PARENT, impl.window, impl.screen->root,
                                            static_cast<std::int16_t>(spec.rect.x), static_cast<std::int16_t>(spec.rect.y),
                                            w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual->visual_id, mask,
                                            values.data());
    if (auto ok = check_request(c, cookie); !ok) {
        impl.window = XCB_WINDOW_NONE;
        return std::unexpected(fmt::format("Fenster {}: {}", spec.title, ok.error()));
    }
    window_ = impl.window;

    const xcb_atom_t utf8 = intern(c, "UTF8_STRING");
    set_property(c, impl.window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, spec.title.size(), spec.title.data());
    set_property(c, impl.window, intern(c, "_NET_WM_NAME"), utf8, 8, spec.title.size(), spec.title.data());
    const std::string wm_class = std::string("Reelvane") + '\0' + spec.wm_class + '\0';
    set_property(c, impl.window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wm_class.size(), wm_class.data());

    const xcb_atom_t window_type = intern(c, spec.window_type);
    set_cardinals(c, impl.window, intern(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, std::span(&window_type, 1));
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
    if (spec.click_through)
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, impl.window, 0, 0, 0,
                             nullptr);
    impl.opacity_atom = intern(c, "_NET_WM_WINDOW_OPACITY");
    // Per-pixel alpha carries the fading of an ARGB card.
    if (!argb) set_opacity(0.0);
    impl.surface = cairo_xcb_surface_create(c, impl.window, visual, w, h);
    xcb_map_window(c, impl.window);
    xcb_flush(c);
    return {};
}

void CardWindowX11::set_opacity(double opacity) {
    auto& impl = *impl_;
    if (impl.window == XCB_WINDOW_NONE) return;
    const auto value = static_cast<std::uint32_t>(std::clamp(opacity, 0.0, 1.0) * 4294967295.0);
    if (impl.last_opacity == value) return;
    impl.last_opacity = value;
    set_cardinals(impl.conn, impl.window, impl.opacity_atom, XCB_ATOM_CARDINAL, std::span(&value, 1));
}

void CardWindowX11::present(std::span<const std::uint32_t> argb, int width, int height, int stride_bytes) {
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

void CardWindowX11::close() {
    impl_->close();
    window_ = 0;
}

std::optional<ScreenRect> CardWindowX11::work_area() const {
    auto* c = impl_->conn;
    const xcb_window_t root = impl_->screen->root;
    const auto workarea = intern_atom(c, "_NET_WORKAREA", true);
    if (!workarea) return std::nullopt;
    std::uint32_t desktop = 0;
    if (const auto current = intern_atom(c, "_NET_CURRENT_DESKTOP", true)) {
        XcbReply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, *current, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4)
            std::memcpy(&desktop, xcb_get_property_value(r.get()), 4);
    }
    // Four cardinals per desktop; a bounded read, whatever the property claims.
    constexpr std::uint32_t kMaxDesktops = 1024;
    if (desktop >= kMaxDesktops) desktop = 0;
    XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, *workarea, XCB_ATOM_CARDINAL, desktop * 4, 4), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 16) return std::nullopt;
    std::uint32_t v[4];
    std::memcpy(v, xcb_get_property_value(r.get()), sizeof v);
    auto to_int = [](std::uint32_t x) { return static_cast<int>(std::min<std::uint32_t>(x, 1u << 30)); };
    return ScreenRect{to_int(v[0]), to_int(v[1]), to_int(v[2]), to_int(v[3])};
}

namespace {

constexpr std::uint32_t kMaxStrutWindows = 4096;

std::vector<xcb_window_t> strut_candidates(xcb_connection_t* c, xcb_window_t root) {
    std::vector<xcb_window_t> out;
    if (const auto list = intern_atom(c, "_NET_CLIENT_LIST", true)) {
        XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, *list, XCB_ATOM_WINDOW, 0, kMaxStrutWindows), nullptr));
        if (r && r->format == 32) {
            const auto* w = static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
            out.assign(w, w + xcb_get_property_value_length(r.get()) / 4);
        }
    }
    if (!out.empty()) return out;
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return out;
    const auto* w = xcb_query_tree_children(tree.get());
    const auto n = std::min<std::uint32_t>(static_cast<std::uint32_t>(xcb_query_tree_children_length(tree.get())),
                                           kMaxStrutWindows);
    out.assign(w, w + n);
    return out;
}

std::optional<WindowStrut> strut_from(const xcb_get_property_reply_t* r, std::size_t count, std::uint32_t width,
                                      std::uint32_t height) {
    if (r == nullptr || r->format != 32 || r->type != XCB_ATOM_CARDINAL) return std::nullopt;
    if (static_cast<std::size_t>(xcb_get_property_value_length(r)) < count * 4) return std::nullopt;
    std::uint32_t v[12] = {};
    std::memcpy(v, xcb_get_property_value(r), count * 4);
    if (count == 4) {
        // The older form covers each edge whole.
        v[5] = v[7] = height ? height - 1 : 0;
        v[9] = v[11] = width ? width - 1 : 0;
    }
    return WindowStrut{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]};
}

}  // namespace

std::vector<WindowStrut> CardWindowX11::dock_struts() const {
    auto* c = impl_->conn;
    const auto windows = strut_candidates(c, impl_->screen->root);
    const auto partial = intern_atom(c, "_NET_WM_STRUT_PARTIAL", true);
    const auto plain = intern_atom(c, "_NET_WM_STRUT", true);
    std::vector<WindowStrut> out;
    if (windows.empty() || (!partial && !plain)) return out;
    // All requests first, then the replies: one round trip for every window.
    std::vector<xcb_get_property_cookie_t> partial_cookies, plain_cookies;
    for (const xcb_window_t w : windows) {
        if (partial) partial_cookies.push_back(xcb_get_property(c, 0, w, *partial, XCB_ATOM_CARDINAL, 0, 12));
        if (plain) plain_cookies.push_back(xcb_get_property(c, 0, w, *plain, XCB_ATOM_CARDINAL, 0, 4));
    }
    const std::uint32_t width = impl_->screen->width_in_pixels, height = impl_->screen->height_in_pixels;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        XcbReply<xcb_get_property_reply_t> p(partial ? xcb_get_property_reply(c, partial_cookies[i], nullptr) : nullptr);
        XcbReply<xcb_get_property_reply_t> q(plain ? xcb_get_property_reply(c, plain_cookies[i], nullptr) : nullptr);
        if (auto strut = strut_from(p.get(), 12, width, height)) out.push_back(*strut);
        else if (auto old = strut_from(q.get(), 4, width, height)) out.push_back(*old);
    }
    return out;
}

bool CardWindowX11::pump(std::chrono::milliseconds timeout) {
    auto* c = impl_->conn;
    if (x_connection_broken(c)) return false;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::max<long long>(timeout.count(), 0)));
    for (XcbReply<xcb_generic_event_t> ev(xcb_poll_for_event(c)); ev; ev.reset(xcb_poll_for_event(c))) {
    }
    return !x_connection_broken(c);
}

}  // namespace reelvane::platform
