#include "library/modal_layer.hpp"

// The share panel and the update dialog belong to the cloud and update
// panels; until they are part of the window their slots stay empty.

namespace reelvane::ui {

void share_panel(UiApp&) {}
void update_dialog(UiApp&) {}

}  // namespace reelvane::ui
