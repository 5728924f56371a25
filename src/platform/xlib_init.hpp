#pragma once
// Process-wide Xlib set-up, done by main before any thread or library opens
// a display: Xlib's own locking (several threads open their own connections,
// and libraries such as GLFW and EGL use Xlib underneath), an error handler
// that logs a protocol error instead of ending the program, and an I/O-error
// handler that turns a lost X server into the program's orderly quit (see
// platform/session_loss.hpp) instead of Xlib's exit().

#include <chrono>
#include <cstdint>
#include <string>

namespace reelvane::platform {

void init_xlib_for_threads();

// Whether the server of an Xlib Display has gone away (its socket hung up or
// XCB saw it broken); asks nothing of the server, so it cannot itself end in
// the I/O-error handler. Closing such a Display would: it writes to the dead
// socket.
bool xlib_server_gone(void* display) noexcept;

// How long a thread whose Display broke waits for the orderly quit before it
// ends the process itself: the quit's own bounds (a running save, the
// recording's stop, the tray's removal) with room to spare.
inline constexpr std::chrono::seconds kOrderlyQuitBound{12};

// "X-Fehler {code} (Anfrage {major}.{minor})", the line the handler logs.
std::string xlib_error_line(std::uint8_t error_code, std::uint8_t request_code, std::uint8_t minor_code);

}  // namespace reelvane::platform
