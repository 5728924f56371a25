#pragma once
// The window's services on the program's own modules (tests give a fake
// UiServices instead).

#include <memory>

#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

// The services on the running program reached through the link, which
// outlives every window.
std::unique_ptr<UiServices> program_ui_services(AppLink& link);

}  // namespace reelvane::ui
