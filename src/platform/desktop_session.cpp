/*
 * Decides from two environment variables whether the session is Wayland; an unset variable counts
 * as empty text, so with neither set the answer is no.
 */
#include "platform/desktop_session.hpp"

#include <cstdlib>

namespace reelvane::platform {

bool is_wayland_session(std::string_view wayland_display, std::string_view session_type) {
    return !wayland_display.empty() || session_type == "wayland";
}

bool wayland_session() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return is_wayland_session(display != nullptr ? display : "", type != nullptr ? type : "");
}

}  // namespace reelvane::platform
