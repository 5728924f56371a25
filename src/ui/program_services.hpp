#pragma once
// The window's services bound to the program's own modules (tests bind fakes
// into UiServices instead).

#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

// The services on the running program reached through the link, which
// outlives every window.
UiServices program_ui_services(AppLink& link);

}  // namespace reelvane::ui
