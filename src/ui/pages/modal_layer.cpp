/*
 * Draws the modal dialogs over the page, each in its own borderless window covering the whole
 * display. A dialog opens with begin_dialog_frame, which lays an invisible backdrop button, dims
 * the screen and paints the centred box; header, content and buttons follow, and end_dialog_frame
 * closes the window. Clicks and keys are then turned into at most one intent per dialog and frame.
 * The dialogs do not close themselves: the state in UiApp that makes them appear is not reset
 * here.
 */
#include "ui/pages/modal_layer.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "base/text.hpp"
#include "ui/pages/clip_card.hpp"
#include "ui/pages/clip_context_menu.hpp"
#include "ui/pages/clips_page.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/kit.hpp"
#include "ui/pages/pages.hpp"
#include "ui/kit/style.hpp"
#include "ui/kit/test_map.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

namespace {

constexpr Color kDialogFill = rgb(0x12, 0x12, 0x1e);

// The false turns key repeat off, so holding Enter down counts once.
bool enter_pressed() {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

void dialog_header(Painter& p, const Rect& box, Color accent, std::string_view icon, Color icon_tint,
                   std::string_view title) {
    // The 40 high tile starts 30 below the box's top, which puts its centre at 50, the height the
    // title is centred on.
    const Rect tile = Rect::from_size({box.min.x + 26, box.min.y + 30}, {40, 40});
    p.rect_filled(tile, corner_radius(12), accent);
    paint_icon(p, icon, Rect::from_center(tile.center(), {20, 20}), icon_tint);
    paint_text(p, {box.min.x + 80, box.min.y + 50}, kLeftCenter, font_id(16, FontWeight::Black), palette::kTextPrimary,
               title);
}

struct ButtonRow {
    bool confirmed = false;
    bool cancelled = false;
};

// The confirm button ends 24 before the box's right edge, "Abbrechen" 10
// before it; both 38 high with their tops 62 above the box's bottom.
ButtonRow dialog_buttons(Painter& p, TextureRef grad, const Rect& box, std::string_view salt, const StyledButton& confirm) {
    const StyledButton cancel{.label = "Abbrechen", .height = 38, .kind = ButtonKind::Ghost};
    // On a 1280 × 720 display the 420 × 200 box spans (430, 260) to (850, 460), so the buttons'
    // top is 398 and the confirm button ends at x = 826.
    const float top = box.max.y - 62;
    const float confirm_w = button_width(p, confirm);
    const Rect confirm_rect{{box.max.x - 24 - confirm_w, top}, {box.max.x - 24, top + 38}};
    const float cancel_w = button_width(p, cancel);
    const Rect cancel_rect{{confirm_rect.min.x - 10 - cancel_w, top}, {confirm_rect.min.x - 10, top + 38}};

    // The salt keeps the button ids of the different dialogs apart, since both rows use the same
    // two names.
    const Response c = interact(cancel_rect, id_from_bytes(salt, "abbrechen"), Sense::Click);
    paint_button(p, cancel_rect, {c.hovered, c.held}, cancel, grad);
    const Response ok = interact(confirm_rect, id_from_bytes(salt, "ok"), Sense::Click);
    paint_button(p, confirm_rect, {ok.hovered, ok.held}, confirm, grad);
    if (c.hovered || ok.hovered) set_hand_cursor();
    return {ok.clicked, c.clicked};
}

}  // namespace

// Leaves the window open, so every call needs a matching ImGui::End. The return value tells
// whether the backdrop was clicked; before_backdrop may be empty, and otherwise runs inside the
// window while no item of it exists yet.
bool begin_front_layer(const char* window_name, int backdrop_buttons, const std::function<void()>& before_backdrop) {
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(screen);
    // Begin reads the padding, so it has to be pushed before and can be popped right after.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::Begin(window_name, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar();
    // Over the page and over every overlay drawn before it this frame.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    if (before_backdrop) before_backdrop();
    ImGui::SetCursorScreenPos({0, 0});
    // ImGui asserts on an invisible button of size zero, hence the minimum of 1 for a display that
    // reports no size.
    const bool clicked =
        ImGui::InvisibleButton("##hintergrund", {std::max(screen.x, 1.0f), std::max(screen.y, 1.0f)}, backdrop_buttons);
    // Lets the items submitted later, the box and its buttons, take the mouse although the
    // backdrop lies under all of them.
    ImGui::SetItemAllowOverlap();
    return clicked;
}

DialogFrame begin_dialog_frame(const char* window_name, std::string_view box_id, ImVec2 box_size,
                               const std::function<void()>& before_backdrop) {
    const bool backdrop_clicked = begin_front_layer(window_name, ImGuiButtonFlags_MouseButtonLeft, before_backdrop);
    DrawListPainter p = window_painter();
    const Rect screen_rect{{0, 0}, ImGui::GetIO().DisplaySize};
    p.rect_filled(screen_rect, 0, color_alpha(rgb(0x04, 0x04, 0x08), 190.0f / 255.0f));

    const Rect box = Rect::from_center(screen_rect.center(), box_size);
    // The shadow is the box moved down by 20, painted first so that the box covers its middle.
    paint_shadow(p, Rect{{box.min.x, box.min.y + 20}, {box.max.x, box.max.y + 20}}, 22, color_alpha(kBlack, 160.0f / 255.0f),
                 40);
    p.rect_filled(box, corner_radius(22), kDialogFill);
    p.rect_stroke(box, corner_radius(22), white_veil(30), 1.0f);
    (void)overlap_click_area(box, id_from_bytes(box_id));  // the box's buttons lie over it

    // The backdrop spans the box too, so its click counts as outside only while the pointer is not
    // over the box.
    const ImVec2 mouse = ImGui::GetMousePos();
    return {box, backdrop_clicked && !box.contains(mouse)};
}

void end_dialog_frame() { ImGui::End(); }

// Enter confirms wherever the pointer is, and confirming wins over a cancel in the same frame.
void delete_confirmation(const ConfirmView& view, Intents& intents) {
    const ConfirmDialog& dialog = view.dialog;
    const DialogFrame frame = begin_dialog_frame("##loeschen", "confirm", {420, 200});
    DrawListPainter p = window_painter();
    const Rect& box = frame.box;
    dialog_header(p, box, color_alpha(palette::kAlert, 0.15f), "trash", palette::kDangerText, "Wirklich löschen?");

    const FontId text_font = font_id(13, FontWeight::Regular);
    ImGui::SetCursorScreenPos({box.min.x + 28, box.min.y + 84});
    ImGui::PushFont(kit_font(text_font));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kTextSecondary.to_vec4());
    // ImGui takes the wrap position relative to the window. It equals the screen position here
    // because the layer starts at (0, 0); the text gets 420 − 56 = 364 of width.
    ImGui::PushTextWrapPos(box.min.x + 28 + (box.width() - 56));
    // Passed unformatted with an explicit end, so a percent sign in the text is shown as it is.
    ImGui::TextUnformatted(dialog.text.data(), dialog.text.data() + dialog.text.size());
    ui_map_add_item_text(dialog.text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();

    const ButtonRow row = dialog_buttons(
        p, view.grad, box, "confirm", {.label = "Löschen", .icon = "trash", .height = 38, .kind = ButtonKind::Primary});
    end_dialog_frame();

    // Esc is the frame's: it cancels this box there and never deletes.
    if (row.confirmed || enter_pressed())
        push_intent(intents, HomeIntent{ConfirmDeletion{dialog.paths, dialog.many}});
    else if (row.cancelled || frame.outside_click)
        push_intent(intents, HomeIntent{DismissConfirm{}});
}

void delete_confirmation(UiApp& app) {
    if (!app.pending_confirm) return;
    delete_confirmation(ConfirmView{*app.pending_confirm, app.grad_texture()}, app.intents);
}

// The typed text lives in dialog.title between frames: it is copied into a local for the input
// field and moved back at the end.
void rename_dialog(RenameDialog& dialog, TextureRef grad, Intents& intents) {
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    // The field's rectangle is needed inside the callback, before the frame has returned its box.
    // The size must therefore match the one given to begin_dialog_frame below.
    const Rect box_at = Rect::from_center({screen.x / 2, screen.y / 2}, {440, 214});
    const Rect field{{box_at.min.x + 28, box_at.min.y + 84}, {box_at.max.x - 28, box_at.min.y + 126}};
    ImGuiID field_id = 0;
    const DialogFrame frame = begin_dialog_frame("##umbenennen", "rename", {440, 214}, [&] {
        // An id depends on the current window and id stack, so it is computed inside the layer and
        // under the same PushID as the input field further down.
        ImGui::PushID("umbenennen");
        field_id = ImGui::GetID("##titel");
        ImGui::PopID();
        // A press outside the field ends its editing before the backdrop and
        // the buttons look at the press: an active field holds the mouse.
        if (ImGui::GetActiveID() == field_id && ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
            !field.contains(ImGui::GetMousePos()))
            ImGui::ClearActiveID();
    });
    DrawListPainter p = window_painter();
    const Rect& box = frame.box;
    dialog_header(p, box, color_alpha(palette::kViolet, 0.18f), "pencil", palette::kTextPrimary, "Clip umbenennen");

    const FontId font = font_id(14, FontWeight::Semi);
    std::string edited = dialog.title;
    ImGui::SetCursorScreenPos(field.min);
    ImGui::PushID("umbenennen");
    // The dialog opens ready to type, and takes the focus back after a click
    // elsewhere in it, but never from a button being pressed.
    if (ImGui::GetActiveID() != field_id && ImGui::GetActiveID() == 0) ImGui::SetKeyboardFocusHere();
    ImGui::PushFont(kit_font(font));
    // Centres the text vertically: the field is 126 − 84 = 42 high, which leaves 14 above and
    // below a 14 high font.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {12, (field.height() - font.size) / 2});
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 10);
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, palette::kTextMuted.to_vec4());
    ImGui::SetNextItemWidth(field.width());
    ImGui::InputTextWithHint("##titel", "Titel", &edited);
    // Refers to the item submitted last, so it has to directly follow the input field.
    const bool lost_focus = ImGui::IsItemDeactivated();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
    ImGui::PopID();

    const ButtonRow row = dialog_buttons(
        p, grad, box, "rename", {.label = "Speichern", .icon = "check", .height = 38, .kind = ButtonKind::Image});
    end_dialog_frame();

    // Enter ends the editing of a single-line field, so both conditions meet in one frame. Losing
    // the focus through a click alone does not save.
    const bool save = row.confirmed || (lost_focus && enter_pressed());
    const bool cancel = row.cancelled || frame.outside_click ||
                        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    if (save)
        push_intent(intents, HomeIntent{SaveRename{dialog.path, edited}});
    else if (cancel)
        push_intent(intents, HomeIntent{DismissRename{}});
    // Has to stay after the intents, which still read the edited text.
    dialog.title = std::move(edited);
}

void rename_dialog(UiApp& app) {
    if (!app.rename) return;
    rename_dialog(*app.rename, app.grad_texture(), app.intents);
}

// Each dialog brings its window to the front as it is drawn, so the call order is the stacking
// order: a rename dialog covers a delete confirmation open in the same frame.
void modal_layer(UiApp& app) {
    delete_confirmation(app);
    share_panel(app);
    rename_dialog(app);
    clip_context_menu(app);
    update_dialog(app);
}

}  // namespace reelvane::ui
