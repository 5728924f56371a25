#include "ui/settings_page.hpp"

// The sections that are separate modules of the settings page; until they
// are part of the program their places stay empty.

namespace reelvane::ui {

void cloud_settings(UiApp&, Painter&, float) {}

}  // namespace reelvane::ui
