#include "platform/x_own_windows.hpp"

#include <string_view>

#include "base/text.hpp"
#include "platform/xcb.hpp"

namespace reelvane::platform {
namespace {

constexpr std::uint32_t kTextUnits = 128;  // 4-byte units: more than 128 characters of any encoding

XcbReply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t atom) {
    return XcbReply<xcb_get_property_reply_t>(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, kTextUnits), nullptr));
}

std::string_view property_bytes(const xcb_get_property_reply_t* r) {
    if (!r || r->format != 8) return {};
    return {static_cast<const char*>(xcb_get_property_value(r)),
            static_cast<std::size_t>(xcb_get_property_value_length(r))};
}

std::string window_title(xcb_connection_t* c, xcb_window_t w, xcb_atom_t net_wm_name) {
    if (net_wm_name != XCB_NONE) {
        auto r = property(c, w, net_wm_name);
        const auto bytes = property_bytes(r.get());
        if (!bytes.empty() && is_valid_utf8(bytes)) return std::string(cut_to_code_points(bytes, 128));
    }
    auto r = property(c, w, XCB_ATOM_WM_NAME);
    return std::string(cut_to_code_points(latin1_to_utf8(property_bytes(r.get())), 128));
}

std::string window_class(xcb_connection_t* c, xcb_window_t w) {
    auto r = property(c, w, XCB_ATOM_WM_CLASS);
    std::string_view bytes = property_bytes(r.get());
    // "instance\0class\0"
    const auto first = bytes.find('\0');
    if (first == std::string_view::npos) return {};
    bytes.remove_prefix(first + 1);
    bytes = bytes.substr(0, bytes.find('\0'));
    return std::string(cut_to_code_points(latin1_to_utf8(bytes), 128));
}

// The window manager's client list; without one the root's children.
std::vector<xcb_window_t> top_level_windows(xcb_connection_t* c, xcb_window_t root) {
    std::vector<xcb_window_t> windows;
    if (const auto list = intern_atom(c, "_NET_CLIENT_LIST", true)) {
        XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, *list, XCB_ATOM_WINDOW, 0, 1u << 16), nullptr));
        if (r && r->format == 32 && r->type == XCB_ATOM_WINDOW) {
            const auto* data = static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
            windows.assign(data, data + xcb_get_property_value_length(r.get()) / 4);
            return windows;
        }
    }
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return windows;
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    windows.assign(kids, kids + xcb_query_tree_children_length(tree.get()));
    return windows;
}

}  // namespace

std::vector<OwnWindow> list_mapped_windows_of(std::uint32_t pid) {
    std::vector<OwnWindow> out;
    auto conn = XcbConnection::connect();
    if (!conn) return out;
    xcb_connection_t* c = conn->get();
    const xcb_atom_t wm_pid = intern_atom(c, "_NET_WM_PID", true).value_or(XCB_NONE);
    const xcb_atom_t net_wm_name = intern_atom(c, "_NET_WM_NAME", true).value_or(XCB_NONE);
    if (wm_pid == XCB_NONE) return out;
    for (const xcb_window_t w : top_level_windows(c, conn->root())) {
        XcbReply<xcb_get_property_reply_t> owner(xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, wm_pid, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (!owner || owner->format != 32 || xcb_get_property_value_length(owner.get()) < 4) continue;
        if (*static_cast<const std::uint32_t*>(xcb_get_property_value(owner.get())) != pid) continue;
        XcbReply<xcb_get_window_attributes_reply_t> attrs(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
        if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        XcbReply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
        out.push_back({window_class(c, w), window_title(c, w, net_wm_name), geo ? geo->width : 0,
                       geo ? geo->height : 0});
    }
    return out;
}

}  // namespace reelvane::platform
