#pragma once
// Everything that lies over the pages, drawn every frame in this order (a
// later one on top): the delete confirmation, the share panel, the rename
// dialog, the clip context menu and the update dialog. Each is driven by
// one optional field of the UiApp; an empty field draws nothing. The
// confirm and rename dialogs draw from a view and ask for what was chosen
// with intents, carried out after the frame.
//
// modal_layer itself is declared in ui/pages/pages.hpp (the frame calls it).

#include <functional>
#include <string_view>

#include <imgui.h>

#include "ui/kit/painter.hpp"
#include "ui/kit/texture.hpp"
#include "ui/state/intents.hpp"

namespace reelvane::ui {

class UiApp;
struct ConfirmDialog;
struct RenameDialog;

// A front window over the whole screen whose backdrop takes the clicks of
// these buttons, so nothing under it reacts; true when the backdrop was
// clicked this frame. Close it with ImGui::End().
// before_backdrop runs inside the window before the backdrop senses the mouse.
bool begin_front_layer(const char* window_name, int backdrop_buttons,
                       const std::function<void()>& before_backdrop = {});

// The frame shared by the dialogs: a front window over the whole screen
// whose backdrop takes every click, and the box centred on the screen.
struct DialogFrame {
    Rect box;
    bool outside_click = false;  // a primary click on the backdrop, outside the box
};
// Opens the front window (always close it with end_dialog_frame), paints
// the backdrop, the shadow and the box, and senses the box under the id.
// Draw into the front window only after this call (window_painter()).
DialogFrame begin_dialog_frame(const char* window_name, std::string_view box_id, ImVec2 box_size,
                               const std::function<void()>& before_backdrop = {});
void end_dialog_frame();

// The question and its clips. Enter or "Löschen" asks for the deletion;
// "Abbrechen" or a click outside the box closes it (Esc is the frame's).
struct ConfirmView {
    const ConfirmDialog& dialog;
    TextureRef grad;
};
void delete_confirmation(const ConfirmView& view, Intents& intents);
// The dialog's title field edits `dialog.title`; "Speichern" or Enter asks
// for the rename with it, "Abbrechen", Esc or a click outside to close.
void rename_dialog(RenameDialog& dialog, TextureRef grad, Intents& intents);
// The two from the app's fields (nothing while their field is empty), the
// intents left in app.intents.
void delete_confirmation(UiApp& app);
void rename_dialog(UiApp& app);

// The share and update dialogs have their own module; these are their slots.
void share_panel(UiApp& app);
void update_dialog(UiApp& app);

}  // namespace reelvane::ui
