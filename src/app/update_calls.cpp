/*
 * Ties the two installation hooks to free functions; the lambdas capture nothing and so depend on
 * no object's lifetime.
 */
#include "app/update_calls.hpp"

#include "app/supervisor.hpp"
#include "desktop/tray.hpp"

namespace reelvane {

UpdateInstallCalls program_update_install_calls() {
    return UpdateInstallCalls{
        .stop_recorder = [] { stop_recorder(); },
        .tray_remove_icon = [] { tray_remove_icon(); },
    };
}

}  // namespace reelvane
