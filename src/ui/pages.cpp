#include "ui/pages.hpp"

#include "ui/ui_app.hpp"

// The pages and dialogs that are separate modules of the window; until they
// are part of the program their places stay empty.

namespace reelvane::ui {

void poll_hotkey_capture(UiApp&) {}

}  // namespace reelvane::ui
