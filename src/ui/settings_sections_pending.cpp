#include "ui/settings_page.hpp"

// The sections that are separate modules of the settings page; until they
// are part of the program their places stay empty.

namespace reelvane::ui {

void sound_settings(UiApp&, Painter&, float) {}
void feedback_settings(UiApp&, Painter&, float) {}
void hotkey_settings(UiApp&, Painter&, float) {}
void in_clip_settings(UiApp&, Painter&, float) {}

}  // namespace reelvane::ui
