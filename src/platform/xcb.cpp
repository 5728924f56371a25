/*
 * Opens an XCB connection and wraps common requests on it, turning failures into German text or
 * into an empty result. Connecting and check_request hand back a message, while the atom and
 * extension lookups drop the server's error and return none or an empty string.
 */
#include "platform/xcb.hpp"

#include <xcb/xinput.h>

#include <fmt/format.h>

namespace reelvane::platform {

Result<XcbConnection> XcbConnection::connect(const std::string& display) {
    int screen_number = 0;
    // xcb_connect returns an object even when it fails, and that object still needs
    // xcb_disconnect. So conn_ takes it before the error check, and the early return releases it.
    xcb_connection_t* raw = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen_number);
    XcbConnection out;
    out.conn_.reset(raw);
    if (const int code = xcb_connection_has_error(raw); code != 0)
        return std::unexpected(x_connection_error_text(code));
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(raw));
    // Screens can only be reached by stepping through the iterator: for ":0.1" screen_number is 1
    // and the second step matches. screen_ points into data owned by the connection and must not
    // outlive it.
    for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i)
        if (i == screen_number) {
            out.screen_ = it.data;
            break;
        }
    if (out.screen_ == nullptr) return std::unexpected(fmt::format("X-Bildschirm {} fehlt", screen_number));
    return out;
}

std::string x_error_text(const xcb_generic_error_t& error) {
    return fmt::format("X-Fehler {} (Anfrage {}.{})", error.error_code, error.major_code, error.minor_code);
}

std::string x_connection_error_text(int code) {
    const char* what = "Verbindung gestört";
    switch (code) {
        case XCB_CONN_ERROR: what = "Verbindung gestört"; break;
        case XCB_CONN_CLOSED_EXT_NOTSUPPORTED: what = "Erweiterung fehlt"; break;
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT: what = "zu wenig Speicher"; break;
        case XCB_CONN_CLOSED_REQ_LEN_EXCEED: what = "Anfrage zu lang"; break;
        case XCB_CONN_CLOSED_PARSE_ERR: what = "Anzeigename ungültig"; break;
        case XCB_CONN_CLOSED_INVALID_SCREEN: what = "Bildschirm ungültig"; break;
        default: break;
    }
    return fmt::format("X-Server nicht erreichbar: {} (xcb {})", what, code);
}

// Needs the cookie of a _checked request, and blocks until the server has dealt with it.
Status check_request(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    XcbError error{xcb_request_check(c, cookie)};
    if (error) return std::unexpected(x_error_text(*error));
    // xcb_request_check also returns null when the connection broke, so a missing error alone does
    // not prove success.
    if (const int code = xcb_connection_has_error(c); code != 0)
        return std::unexpected(x_connection_error_text(code));
    return {};
}

std::optional<xcb_atom_t> intern_atom(xcb_connection_t* c, std::string_view name, bool only_if_exists) {
    XcbReply<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        c, xcb_intern_atom(c, only_if_exists ? 1 : 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr)};
    // With only_if_exists, an unknown name comes back as atom None without an error.
    if (!reply || reply->atom == XCB_ATOM_NONE) return std::nullopt;
    return reply->atom;
}

std::string atom_name(xcb_connection_t* c, xcb_atom_t atom) {
    XcbReply<xcb_get_atom_name_reply_t> reply{xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr)};
    if (!reply) return {};
    const int length = xcb_get_atom_name_name_length(reply.get());
    // The name in the reply has no terminating zero, so its length must be passed along.
    return latin1_to_utf8(std::string_view(xcb_get_atom_name_name(reply.get()), static_cast<std::size_t>(length)));
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out.push_back(ch);
        } else {
            // Latin-1 values equal the Unicode code points, so two bytes always suffice: 0xE9
            // becomes 0xC3 0xA9.
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::optional<std::uint8_t> extension_opcode(xcb_connection_t* c, xcb_extension_t* ext) {
    // XCB caches this answer and owns it, so it must not be wrapped in XcbReply and freed.
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, ext);
    if (data == nullptr || data->present == 0) return std::nullopt;
    return data->major_opcode;
}

std::optional<std::uint8_t> xinput2_opcode(xcb_connection_t* c, std::uint16_t speaks_minor, std::uint16_t needs_minor) {
    const auto opcode = extension_opcode(c, &xcb_input_id);
    // Sending a request of an absent extension makes XCB shut down the whole connection, so
    // presence is settled first.
    if (!opcode) return std::nullopt;
    const XcbReply<xcb_input_xi_query_version_reply_t> v{
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, speaks_minor), nullptr)};
    // With needs_minor 2, a server answering 2.1 is refused, while 2.2 and 3.0 pass.
    if (!v || v->major_version < 2 || (v->major_version == 2 && v->minor_version < needs_minor)) return std::nullopt;
    return opcode;
}

}  // namespace reelvane::platform
