// Apart from the grabs: Xlib's macros (Status, None, Bool) must not meet the rest.

#include "platform/x11_hotkeys.hpp"

#include <X11/Xlib.h>

namespace reelvane::platform {

std::string keysym_name(std::uint32_t keysym) {
    const char* name = XKeysymToString(static_cast<KeySym>(keysym));
    return name != nullptr ? std::string(name) : std::string();
}

}  // namespace reelvane::platform
