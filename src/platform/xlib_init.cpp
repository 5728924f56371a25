#include "platform/xlib_init.hpp"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/log.hpp"
#include "platform/session_loss.hpp"

namespace reelvane::platform {

namespace {

int log_x_error(Display*, XErrorEvent* event) {
    log_line(xlib_error_line(event->error_code, event->request_code, event->minor_code));
    return 0;
}

// Xlib calls exit() when its I/O-error handler returns. exit() on one thread
// while the others run tears down what they still use: two threads whose
// Displays broke together ran the exit handlers twice (a double free). So
// this handler never returns. It hands over to the program's orderly quit,
// which ends the process with _exit, and keeps this thread (and its
// Display's lock) until then; without a taker (a diagnostic mode), or when
// the quit does not come in time, it ends the process itself.
[[noreturn]] void end_after_x_io_error() {
    if (report_session_loss(SessionLoss::x_io_error)) {
        const auto deadline = std::chrono::steady_clock::now() + kOrderlyQuitBound;
        while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        log_line("Beenden nach Verlust des X-Servers kam nicht zu Ende");
    } else {
        log_line("Verbindung zum X-Server verloren");
    }
    ::_exit(1);
}

int on_x_io_error(Display*) { end_after_x_io_error(); }

}  // namespace

std::string xlib_error_line(std::uint8_t error_code, std::uint8_t request_code, std::uint8_t minor_code) {
    return fmt::format("X-Fehler {} (Anfrage {}.{})", error_code, request_code, minor_code);
}

bool xlib_server_gone(void* display) noexcept {
    if (display == nullptr) return true;
    xcb_connection_t* c = XGetXCBConnection(static_cast<Display*>(display));
    if (c == nullptr || xcb_connection_has_error(c) != 0) return true;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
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
    XSetIOErrorHandler(on_x_io_error);
}

}  // namespace reelvane::platform
