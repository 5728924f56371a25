#pragma once
// The window's contents, drawn by the per-frame update in this order: the
// chrome with the current page, then the modal layer. Each page module
// supplies its own function; a page that is not built yet draws nothing
// (pages.cpp holds those places until their modules take them over).

#include "ui/kit/painter.hpp"

namespace reelvane::ui {

class UiApp;

// The title bar, the side navigation and the current page.
void main_frame(UiApp& app);
// The page of app.page, inside the content rectangle (points).
void page_router(UiApp& app, const Rect& content);
// The dialogs above the page, in their fixed order.
void modal_layer(UiApp& app);

// The pages, each laid out at exactly the given width (points).
void clip_view_page(UiApp& app, float width);
void home_page(UiApp& app, float width);
void shared_links_page(UiApp& app, float width);
void profiles_page(UiApp& app, float width);
void settings_page(UiApp& app, float width);

// The clip view's picture letterboxed into the rectangle, and its player
// controls (the full-screen view draws both).
void paint_preview_frame(UiApp& app, Painter& p, const Rect& area);
void player_controls(UiApp& app, Painter& p, const Rect& area);


// Frame steps owned by other modules.
void shot_step(UiApp& app);            // the screenshot walk, while a screenshot folder is set
void poll_hotkey_capture(UiApp& app);  // while a hotkey is being captured

// Keyboard shortcuts that act on the library and the clip view.
void toggle_select_all_visible(UiApp& app);
void confirm_delete_selected(UiApp& app);
void toggle_play_in_selection(UiApp& app);

}  // namespace reelvane::ui
