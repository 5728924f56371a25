#pragma once
// The end of the desktop session as our threads see it: the X server has
// gone away. Xlib's I/O-error handler (on whichever thread owns the broken
// Display: GLFW's on the main thread, EGL's in the recording) and the XCB
// connections of our own threads report it here. Every X connection of the
// process talks to the same server, so one report stands for all of them;
// the program's owner turns it into its orderly quit.
//
// The Xlib handler carries no user data, hence one process-wide sink.

#include <cstdint>

#include <xcb/xcb.h>

namespace reelvane::platform {

enum class SessionLoss : std::uint8_t {
    x_io_error,    // Xlib: the connection of a Display broke
    x_connection,  // an XCB connection of ours broke with a socket error
};

// Takes the reports; called on the reporting thread, which may be inside an
// Xlib call that holds that Display's lock: it must not block and must not
// touch X. Plain function, so installing it needs no lock.
using SessionLossSink = void (*)(SessionLoss) noexcept;

// The owner of the program installs its sink once; nullptr removes it.
void set_session_loss_sink(SessionLossSink sink) noexcept;

// Passes the first report of the process to the sink, if one is installed
// (later ones are dropped); false when none is installed.
bool report_session_loss(SessionLoss what) noexcept;

// Whether an XCB connection state (xcb_connection_has_error) means that the
// server went away: a socket error on a connection that was up. The other
// states are our own faults (a request too long, a bad display name, no
// memory) and end only that connection.
bool x_server_gone(int xcb_error) noexcept;

// For a loop holding a long-lived connection: true when the connection is
// broken in any way; when the server went away, also reports the session's
// loss.
bool x_connection_broken(xcb_connection_t* c) noexcept;

}  // namespace reelvane::platform
