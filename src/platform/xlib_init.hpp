#pragma once
// Process-wide Xlib set-up, done by main before any thread or library opens
// a display: Xlib's own locking (several threads open their own connections,
// and libraries such as GLFW and EGL use Xlib underneath), and an error
// handler that logs a protocol error instead of ending the program.

#include <cstdint>
#include <string>

namespace reelvane::platform {

void init_xlib_for_threads();

// "X-Fehler {code} (Anfrage {major}.{minor})", the line the handler logs.
std::string xlib_error_line(std::uint8_t error_code, std::uint8_t request_code, std::uint8_t minor_code);

}  // namespace reelvane::platform
