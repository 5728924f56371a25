#include "platform/xlib_init.hpp"

#include <X11/Xlib.h>

#include <fmt/format.h>

#include "core/log.hpp"

namespace reelvane::platform {

namespace {

int log_x_error(Display*, XErrorEvent* event) {
    log_line(xlib_error_line(event->error_code, event->request_code, event->minor_code));
    return 0;
}

}  // namespace

std::string xlib_error_line(std::uint8_t error_code, std::uint8_t request_code, std::uint8_t minor_code) {
    return fmt::format("X-Fehler {} (Anfrage {}.{})", error_code, request_code, minor_code);
}

void init_xlib_for_threads() {
    XInitThreads();
    XSetErrorHandler(log_x_error);
}

}  // namespace reelvane::platform
