#pragma once
// The window-command channel: "show" and "quit" requests from the tray and
// from a second start, taken by the main loop while no window is open and by
// the window's per-frame update while it is.

#include <cstdint>

#include "base/channel.hpp"

namespace reelvane {

enum class WindowCommand : std::uint8_t {
    show = 0,  // open the main window, or bring it to the front
    quit = 1,
};

using WindowCommandReceiver = Receiver<WindowCommand>;
using WindowCommandSender = Sender<WindowCommand>;

}  // namespace reelvane
