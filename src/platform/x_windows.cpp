#include "platform/x_windows.hpp"

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstring>
#include <string_view>

#include "platform/xcb.hpp"

namespace reelvane::platform {
namespace {

template <class R>
using Reply = XcbReply<R>;

constexpr std::uint32_t kWmStateIconic = 3;
// Properties larger than this are not icons or names we want.
constexpr std::uint32_t kMaxPropertyUnits = 1u << 22;  // 16 MiB
constexpr int kMaxIconSide = 1024;

std::optional<XcbConnection> connect_display() {
    auto c = XcbConnection::connect();
    if (!c) return std::nullopt;
    return std::move(*c);
}

struct Atoms {
    xcb_atom_t client_list = XCB_NONE, wm_pid = XCB_NONE, net_wm_name = XCB_NONE, wm_state = XCB_NONE,
               net_wm_state = XCB_NONE, hidden = XCB_NONE, net_wm_icon = XCB_NONE;
};

// Atoms that do not exist yet name no property of any window: none then.
Atoms intern_atoms(xcb_connection_t* c) {
    auto atom = [c](std::string_view name) { return intern_atom(c, name, true).value_or(XCB_NONE); };
    return {atom("_NET_CLIENT_LIST"),      atom("_NET_WM_PID"),          atom("_NET_WM_NAME"), atom("WM_STATE"),
            atom("_NET_WM_STATE"),         atom("_NET_WM_STATE_HIDDEN"), atom("_NET_WM_ICON")};
}

xcb_get_property_cookie_t get_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t atom,
                                       std::uint32_t units = 1024) {
    return xcb_get_property(c, 0, w, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, units);
}

// The 32-bit items of a format-32 property reply.
std::pair<const std::uint32_t*, std::size_t> items32(const xcb_get_property_reply_t* r) {
    if (!r || r->format != 32) return {nullptr, 0};
    const auto n = static_cast<std::size_t>(xcb_get_property_value_length(r)) / 4;
    return {static_cast<const std::uint32_t*>(xcb_get_property_value(r)), n};
}

Reply<xcb_get_property_reply_t> property_reply(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(c, cookie, nullptr));
}

bool has_text(const xcb_get_property_reply_t* r) {
    return r && r->type != XCB_NONE && xcb_get_property_value_length(r) > 0;
}

std::vector<xcb_window_t> candidate_windows(xcb_connection_t* c, xcb_window_t root, const Atoms& atoms,
                                            bool& from_client_list) {
    std::vector<xcb_window_t> windows;
    if (atoms.client_list != XCB_NONE) {
        auto r = property_reply(c, get_property(c, root, atoms.client_list, kMaxPropertyUnits));
        if (r && r->type == XCB_ATOM_WINDOW) {
            const auto [data, n] = items32(r.get());
            windows.assign(data, data + n);
            from_client_list = true;
            return windows;
        }
    }
    from_client_list = false;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return windows;
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    windows.assign(kids, kids + xcb_query_tree_children_length(tree.get()));
    return windows;
}

RgbaPixels argb_to_rgba(const std::uint32_t* argb, int w, int h) {
    RgbaPixels px{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
        const std::uint32_t v = argb[i];
        px.rgba[i * 4 + 0] = static_cast<std::uint8_t>(v >> 16);
        px.rgba[i * 4 + 1] = static_cast<std::uint8_t>(v >> 8);
        px.rgba[i * 4 + 2] = static_cast<std::uint8_t>(v);
        px.rgba[i * 4 + 3] = static_cast<std::uint8_t>(v >> 24);
    }
    return px;
}

// One pixmap read back as (width, height, depth, ZPixmap bytes).
struct PixmapImage {
    int width = 0, height = 0, depth = 0, bpp = 0, stride = 0;
    bool lsb_first = true;
    std::vector<std::uint8_t> data;
};

std::optional<PixmapImage> read_pixmap(xcb_connection_t* c, xcb_pixmap_t pixmap) {
    Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr));
    if (!geo || geo->width == 0 || geo->height == 0 || geo->width > kMaxIconSide || geo->height > kMaxIconSide)
        return std::nullopt;
    Reply<xcb_get_image_reply_t> img(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, geo->width, geo->height, ~0u), nullptr));
    if (!img) return std::nullopt;
    PixmapImage out;
    out.width = geo->width;
    out.height = geo->height;
    out.depth = img->depth;
    const xcb_setup_t* setup = xcb_get_setup(c);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth != img->depth) continue;
        out.bpp = it.data->bits_per_pixel;
        const int pad = it.data->scanline_pad;
        out.stride = ((out.width * out.bpp + pad - 1) / pad) * pad / 8;
    }
    out.lsb_first = setup->bitmap_format_bit_order == XCB_IMAGE_ORDER_LSB_FIRST;
    const auto* bytes = xcb_get_image_data(img.get());
    out.data.assign(bytes, bytes + xcb_get_image_data_length(img.get()));
    if (out.bpp == 0 || out.stride == 0 || out.data.size() < static_cast<std::size_t>(out.stride) * out.height)
        return std::nullopt;
    if (out.bpp != 1 && out.bpp != 32) return std::nullopt;
    return out;
}

bool bitmap_bit(const PixmapImage& img, int x, int y) {
    const std::uint8_t byte = img.data[static_cast<std::size_t>(y) * img.stride + x / 8];
    const int bit = img.lsb_first ? (x % 8) : (7 - x % 8);
    return (byte >> bit) & 1;
}

std::optional<RgbaPixels> read_wm_hints_icon(xcb_connection_t* c, xcb_window_t window) {
    auto hints = property_reply(c, get_property(c, window, XCB_ATOM_WM_HINTS, 9));
    const auto [h, n] = items32(hints.get());
    constexpr std::uint32_t kIconPixmapHint = 1u << 2, kIconMaskHint = 1u << 5;
    if (n < 8 || !(h[0] & kIconPixmapHint) || h[3] == XCB_NONE) return std::nullopt;
    const auto icon = read_pixmap(c, h[3]);
    if (!icon) return std::nullopt;
    std::optional<PixmapImage> mask;
    if ((h[0] & kIconMaskHint) && h[7] != XCB_NONE) {
        mask = read_pixmap(c, h[7]);
        if (mask && (mask->bpp != 1 || mask->width < icon->width || mask->height < icon->height)) mask.reset();
    }
    RgbaPixels px{icon->width, icon->height,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(icon->width) * icon->height * 4)};
    for (int y = 0; y < icon->height; ++y) {
        for (int x = 0; x < icon->width; ++x) {
            std::uint8_t* out = &px.rgba[(static_cast<std::size_t>(y) * icon->width + x) * 4];
            if (icon->bpp == 1) {
                // A bitmap icon: set bits are the foreground, drawn black on white.
                const std::uint8_t v = bitmap_bit(*icon, x, y) ? 0 : 255;
                out[0] = out[1] = out[2] = v;
            } else {
                const std::uint8_t* p = &icon->data[static_cast<std::size_t>(y) * icon->stride + x * 4];
                out[0] = p[2];  // the server's 32-bit pixels are BGRX
                out[1] = p[1];
                out[2] = p[0];
            }
            out[3] = mask ? (bitmap_bit(*mask, x, y) ? 255 : 0) : 255;
        }
    }
    return px;
}

}  // namespace

std::vector<TopWindow> list_top_windows() {
    std::vector<TopWindow> out;
    const auto conn = connect_display();
    if (!conn) return out;
    xcb_connection_t* c = conn->get();
    const xcb_window_t root = conn->root();
    if (root == XCB_NONE) return out;
    const Atoms atoms = intern_atoms(c);
    bool from_client_list = false;
    const auto windows = candidate_windows(c, root, atoms, from_client_list);
    const bool res = extension_opcode(c, &xcb_res_id).has_value();

    struct Pending {
        xcb_get_window_attributes_cookie_t attrs;
        xcb_get_geometry_cookie_t geometry;
        xcb_get_property_cookie_t wm_state, net_state, transient, net_name, name, pid;
        xcb_res_query_client_ids_cookie_t res_ids;
    };
    std::vector<Pending> pending;
    pending.reserve(windows.size());
    for (const xcb_window_t w : windows) {
        Pending p{};
        p.attrs = xcb_get_window_attributes(c, w);
        p.geometry = xcb_get_geometry(c, w);
        p.wm_state = get_property(c, w, atoms.wm_state, 2);
        p.net_state = get_property(c, w, atoms.net_wm_state, 64);
        p.transient = get_property(c, w, XCB_ATOM_WM_TRANSIENT_FOR, 1);
        p.net_name = get_property(c, w, atoms.net_wm_name, 1);
        p.name = get_property(c, w, XCB_ATOM_WM_NAME, 1);
        p.pid = get_property(c, w, atoms.wm_pid, 1);
        if (res) {
            xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            p.res_ids = xcb_res_query_client_ids(c, 1, &spec);
        }
        pending.push_back(p);
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const Pending& p = pending[i];
        Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(c, p.attrs, nullptr));
        Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, p.geometry, nullptr));
        auto wm_state = property_reply(c, p.wm_state);
        auto net_state = property_reply(c, p.net_state);
        auto transient = property_reply(c, p.transient);
        auto net_name = property_reply(c, p.net_name);
        auto name = property_reply(c, p.name);
        auto pid = property_reply(c, p.pid);
        Reply<xcb_res_query_client_ids_reply_t> ids;
        if (res) ids.reset(xcb_res_query_client_ids_reply(c, p.res_ids, nullptr));
        if (!attrs || !geo) continue;  // the window is gone
        if (!from_client_list && (attrs->override_redirect || attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY)) continue;

        TopWindow tw;
        tw.id = windows[i];
        if (ids) {
            for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem; xcb_res_client_id_value_next(&it)) {
                if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
                if (xcb_res_client_id_value_value_length(it.data) >= 1)
                    tw.pid = *xcb_res_client_id_value_value(it.data);
            }
        }
        if (tw.pid == 0) {
            const auto [v, n] = items32(pid.get());
            if (n >= 1) tw.pid = v[0];
        }
        const auto [state, ns] = items32(wm_state.get());
        tw.iconic = ns >= 1 && state[0] == kWmStateIconic;
        const auto [net, nn] = items32(net_state.get());
        for (std::size_t k = 0; k < nn && atoms.hidden != XCB_NONE; ++k)
            if (net[k] == atoms.hidden) tw.iconic = true;
        tw.visible = attrs->map_state != XCB_MAP_STATE_UNMAPPED || tw.iconic;
        const auto [owner, no] = items32(transient.get());
        tw.owned = no >= 1 && owner[0] != XCB_NONE;
        tw.titled = has_text(net_name.get()) || has_text(name.get());
        tw.width = geo->width;
        tw.height = geo->height;
        out.push_back(tw);
    }
    return out;
}

std::optional<ScreenRect> window_rect_on_root(std::uint32_t window) {
    const auto conn = connect_display();
    if (!conn) return std::nullopt;
    xcb_connection_t* c = conn->get();
    const auto geo_cookie = xcb_get_geometry(c, window);
    const auto pos_cookie = xcb_translate_coordinates(c, window, conn->root(), 0, 0);
    Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, geo_cookie, nullptr));
    Reply<xcb_translate_coordinates_reply_t> pos(xcb_translate_coordinates_reply(c, pos_cookie, nullptr));
    if (!geo || !pos) return std::nullopt;
    return ScreenRect{pos->dst_x, pos->dst_y, geo->width, geo->height};
}

std::optional<RgbaPixels> pick_net_wm_icon(const std::uint32_t* data, std::size_t count, int want) {
    std::optional<std::pair<std::size_t, int>> best;  // offset of the pixels, side
    int best_w = 0, best_h = 0;
    std::size_t pos = 0;
    while (count - pos >= 2) {
        const std::uint32_t w = data[pos], h = data[pos + 1];
        if (w == 0 || h == 0 || w > kMaxIconSide || h > kMaxIconSide) break;
        const std::size_t pixels = static_cast<std::size_t>(w) * h;
        if (pixels > count - pos - 2) break;
        const int side = static_cast<int>(std::min(w, h));
        const bool big_enough = side >= want;
        bool take = !best;
        if (best) {
            const bool best_big = best->second >= want;
            if (big_enough && (!best_big || side < best->second)) take = true;
            if (!big_enough && !best_big && side > best->second) take = true;
        }
        if (take) {
            best = {pos + 2, side};
            best_w = static_cast<int>(w);
            best_h = static_cast<int>(h);
        }
        pos += 2 + pixels;
    }
    if (!best) return std::nullopt;
    return argb_to_rgba(data + best->first, best_w, best_h);
}

std::optional<RgbaPixels> read_window_icon(std::uint32_t window) {
    const auto conn = connect_display();
    if (!conn) return std::nullopt;
    xcb_connection_t* c = conn->get();
    const Atoms atoms = intern_atoms(c);
    if (atoms.net_wm_icon != XCB_NONE) {
        auto r = property_reply(c, get_property(c, window, atoms.net_wm_icon, kMaxPropertyUnits));
        const auto [data, n] = items32(r.get());
        if (r && r->type == XCB_ATOM_CARDINAL && n > 0)
            if (auto icon = pick_net_wm_icon(data, n, 64)) return icon;
    }
    return read_wm_hints_icon(c, window);
}

}  // namespace reelvane::platform
