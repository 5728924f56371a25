#pragma once
// Thin owners for XCB: the connection, replies and errors. Every reply is
// wrapped where it is fetched, so no early return can leak one. A connection
// belongs to the thread that opened it.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.hpp"

namespace reelvane::platform {

struct CFree {
    void operator()(void* p) const noexcept { std::free(p); }
};
template <class R>
using XcbReply = std::unique_ptr<R, CFree>;
using XcbError = XcbReply<xcb_generic_error_t>;

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const noexcept { xcb_disconnect(c); }
};

class XcbConnection {
public:
    // The display of $DISPLAY when display is empty.
    static Result<XcbConnection> connect(const std::string& display = {});

    XcbConnection() = default;
    xcb_connection_t* get() const noexcept { return conn_.get(); }
    explicit operator bool() const noexcept { return static_cast<bool>(conn_); }
    // The screen that the display name chose.
    xcb_screen_t* screen() const noexcept { return screen_; }
    xcb_window_t root() const noexcept { return screen_ ? screen_->root : XCB_NONE; }
    int fd() const noexcept { return xcb_get_file_descriptor(conn_.get()); }
    bool broken() const noexcept { return !conn_ || xcb_connection_has_error(conn_.get()) != 0; }

private:
    std::unique_ptr<xcb_connection_t, XcbDisconnect> conn_;
    xcb_screen_t* screen_ = nullptr;
};

// "X-Fehler {code} (Anfrage {major}.{minor})" of a protocol error.
std::string x_error_text(const xcb_generic_error_t& error);
// The text for a failed connection state (xcb_connection_has_error).
std::string x_connection_error_text(int code);

// Waits for a checked request and turns its error into text.
Status check_request(xcb_connection_t* c, xcb_void_cookie_t cookie);

// The atom of a name (created when missing); none on failure.
std::optional<xcb_atom_t> intern_atom(xcb_connection_t* c, std::string_view name, bool only_if_exists = false);
// The name of an atom, Latin-1 decoded into UTF-8; empty on failure.
std::string atom_name(xcb_connection_t* c, xcb_atom_t atom);

// X strings (atom names, STRING properties) are ISO Latin-1.
std::string latin1_to_utf8(std::string_view bytes);

// The major opcode of an extension that the server has; none otherwise.
std::optional<std::uint8_t> extension_opcode(xcb_connection_t* c, xcb_extension_t* ext);

// The XInput extension's opcode when the server speaks XInput 2.`needs_minor`
// or later, having been told that we speak 2.`speaks_minor`; none otherwise.
std::optional<std::uint8_t> xinput2_opcode(xcb_connection_t* c, std::uint16_t speaks_minor, std::uint16_t needs_minor);

}  // namespace reelvane::platform
