#pragma once
// The window's services bound to the program's own modules (tests bind fakes
// into UiServices instead).

#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

UiServices program_ui_services();

}  // namespace reelvane::ui
