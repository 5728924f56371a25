#pragma once
// What an update installation needs of the rest of the program: the core's
// recorder stop and the tray's icon removal. The window's update dialog
// passes these to install_update_thread.

#include "desktop/update_install.hpp"

namespace reelvane {

UpdateInstallCalls program_update_install_calls();

}  // namespace reelvane
