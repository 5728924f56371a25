#include "core/window_commands.hpp"

namespace reelvane {

Guarded<std::optional<WindowCommandReceiver>>& window_commands() {
    // Never destroyed: the tray and the listener may send until the process ends.
    static auto* slot = new Guarded<std::optional<WindowCommandReceiver>>();
    return *slot;
}

}  // namespace reelvane
