#include "ui/pages.hpp"

#include "ui/ui_app.hpp"

// The pages and dialogs that are separate modules of the window; until they
// are part of the program their places stay empty.

namespace reelvane::ui {

void clip_view_page(UiApp&, float) {}
void home_page(UiApp&, float) {}
void profiles_page(UiApp&, float) {}
void paint_preview_frame(UiApp&, Painter&, const Rect&) {}
void player_controls(UiApp&, Painter&, const Rect&) {}

void poll_hotkey_capture(UiApp&) {}
void toggle_play_in_selection(UiApp&) {}

}  // namespace reelvane::ui
