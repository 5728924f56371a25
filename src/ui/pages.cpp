#include "ui/pages.hpp"

#include "ui/ui_app.hpp"

// The chrome, the pages and the dialogs are separate modules of the window;
// until they are part of the program their places stay empty.

namespace reelvane::ui {

void main_frame(UiApp& app) { page_router(app); }

void page_router(UiApp& app) {
    switch (app.page) {
        case Page::Clip:
        case Page::Record:
        case Page::Shared:
        case Page::Profiles:
        case Page::Settings:
        case Page::Clips:
            break;
    }
}

void modal_layer(UiApp&) {}
void shot_step(UiApp&) {}
void poll_hotkey_capture(UiApp&) {}
void toggle_select_all_visible(UiApp&) {}
void confirm_delete_selected(UiApp&) {}
void toggle_play_in_selection(UiApp&) {}

}  // namespace reelvane::ui
