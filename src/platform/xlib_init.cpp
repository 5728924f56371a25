#include "platform/xlib_init.hpp"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "base/log.hpp"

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
    // Without XAUTHORITY, libXau builds its default "$HOME/.Xauthority" in one
    // static buffer that every connecting thread rewrites (and reallocates on
    // the first connection). Naming that same default in the environment,
    // before any thread runs, lets each connection read it from there.
    if (!std::getenv("XAUTHORITY"))
        if (const char* home = std::getenv("HOME"); home && *home) {
            const std::string file = std::string(home) + (home[1] == '\0' ? ".Xauthority" : "/.Xauthority");
            ::setenv("XAUTHORITY", file.c_str(), 0);
        }
    XInitThreads();
    XSetErrorHandler(log_x_error);
}

}  // namespace reelvane::platform
