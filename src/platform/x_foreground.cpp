#include "platform/x_foreground.hpp"

#include <xcb/res.h>

#include <cstring>

#include "platform/xcb.hpp"

namespace reelvane::platform {

namespace {

// A 32-bit property of one item of the given type; none when missing or malformed.
std::optional<std::uint32_t> card32_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                             xcb_atom_t type) {
    XcbReply<xcb_get_property_reply_t> reply{
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1), nullptr)};
    if (!reply || reply->type != type || reply->format != 32) return std::nullopt;
    if (xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
    return value;
}

std::uint32_t pid_from_resource_extension(xcb_connection_t* c, xcb_window_t window) {
    const auto* ext = xcb_get_extension_data(c, &xcb_res_id);
    if (ext == nullptr || !ext->present) return 0;
    XcbReply<xcb_res_query_version_reply_t> version{
        xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr)};
    if (!version || (version->server_major == 1 && version->server_minor < 2)) return 0;

    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    XcbReply<xcb_res_query_client_ids_reply_t> reply{
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr)};
    if (!reply) return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0) continue;
        if (xcb_res_client_id_value_value_length(it.data) != 1) continue;
        return *xcb_res_client_id_value_value(it.data);
    }
    return 0;
}

}  // namespace

std::uint32_t active_window(xcb_connection_t* c, xcb_window_t root) {
    const auto atom = intern_atom(c, "_NET_ACTIVE_WINDOW", true);
    if (!atom) return 0;
    return card32_property(c, root, *atom, XCB_ATOM_WINDOW).value_or(0);
}

std::uint32_t window_pid(xcb_connection_t* c, xcb_window_t window) {
    if (window == XCB_WINDOW_NONE) return 0;
    // The extension answers for the client slot that the id names, whether or
    // not the window still exists: a stale id would name whoever took the slot.
    XcbReply<xcb_get_geometry_reply_t> alive{xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)};
    if (!alive) return 0;
    if (const std::uint32_t pid = pid_from_resource_extension(c, window); pid != 0) return pid;
    const auto atom = intern_atom(c, "_NET_WM_PID", true);
    if (!atom) return 0;
    return card32_property(c, window, *atom, XCB_ATOM_CARDINAL).value_or(0);
}

std::uint32_t foreground_window_pid() {
    auto conn = XcbConnection::connect();
    if (!conn) return 0;
    const std::uint32_t window = active_window(conn->get(), conn->root());
    return window == 0 ? 0 : window_pid(conn->get(), window);
}

}  // namespace reelvane::platform
