/*
 * Draws the popup menu of one clip and turns a click into intents. The item list fixes the height,
 * the height fixes the box, and the drawing loop then walks the same list downwards from the top
 * of the box. The clip is looked up by its path in each frame, because the list may change while
 * the menu is open. Whatever is chosen, the menu asks to be closed as well.
 */
#include "ui/pages/clip_context_menu.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include <fmt/format.h>

#include "ui/pages/clip_card.hpp"
#include "ui/pages/clips_page.hpp"
#include "ui/pages/modal_layer.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/kit.hpp"
#include "ui/kit/style.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

namespace {

constexpr float kItemHeight = 36;
// Used by clip_menu_height and by the drawing loop. The height counts one separator while the loop
// adds one per danger item, so the list must hold exactly one such item.
constexpr float kSeparator = 9;
constexpr float kPadding = 6;

// Copies what the action needs out of the clip. Delete leaves the switch and yields the question,
// not the deletion itself.
ClipsIntent menu_intent(ClipMenuAction action, const ClipInfo& clip, const ClipGames& games) {
    switch (action) {
        case ClipMenuAction::Play: return OpenClip{clip};
        case ClipMenuAction::Keep: return KeepClip{clip.path};
        case ClipMenuAction::Rename: return AskRenameClip{clip.path, clip.title};
        case ClipMenuAction::Share:
            return BeginShare{clip.title, clip_game_name(games, clip), clip.game_id, clip.path, clip.thumbnail};
        case ClipMenuAction::ToggleFavourite: return SetClipFavourite{clip.path, !clip.fav};
        case ClipMenuAction::ShowInFolder: return ShowClipInFolder{clip.path};
        case ClipMenuAction::Delete: break;
    }
    return ask_delete_clip(clip);
}

}  // namespace

// Seven items for a temporary clip, six for any other.
std::vector<ClipMenuItem> clip_menu_items(const ClipInfo& clip) {
    std::vector<ClipMenuItem> items{{"Abspielen", "play", ClipMenuAction::Play}};
    if (clip.expires != 0) items.push_back({"Behalten (nicht löschen)", "check", ClipMenuAction::Keep});
    items.push_back({"Umbenennen", "pencil", ClipMenuAction::Rename});
    items.push_back({"Link erstellen", "link", ClipMenuAction::Share});
    items.push_back(clip.fav ? ClipMenuItem{"Kein Favorit mehr", "star-fill", ClipMenuAction::ToggleFavourite}
                             : ClipMenuItem{"Favorit", "star", ClipMenuAction::ToggleFavourite});
    items.push_back({"Im Ordner zeigen", "folder", ClipMenuAction::ShowInFolder});
    items.push_back({"Löschen", "trash", ClipMenuAction::Delete, true});
    return items;
}

// Six items give 6 + 216 + 9 + 6 = 237, seven give 273.
float clip_menu_height(std::size_t items) {
    return kPadding + kItemHeight * static_cast<float>(items) + kSeparator + kPadding;
}

Rect clip_menu_box(ImVec2 requested, std::size_t items, const Rect& screen) {
    const float h = clip_menu_height(items);
    // The left margin is applied last and so wins on a screen too narrow for both.
    const float x = std::max(std::min(requested.x, screen.max.x - (kClipMenuWidth + 8)), screen.min.x + 8);
    float y = requested.y;
    // With six items on a screen 800 high, a request at y = 700 would end at 937, past 792, so the
    // box moves up to 463 and its bottom edge lies at the requested point.
    if (y + h > screen.max.y - 8) y = std::max(requested.y - h, screen.min.y + 8);
    return Rect::from_size({x, y}, {kClipMenuWidth, h});
}

void clip_context_menu(UiApp& app) {
    if (!app.library_page.context_menu) return;
    // The view only refers to this map, which therefore has to live until the call below returns.
    // The early return above spares the look-ups while no menu is open.
    const ClipGames games = clip_games_of(app, app.clips);
    clip_context_menu(clip_library_view(app, games), app.intents);
}

void clip_context_menu(const ClipLibraryView& view, Intents& intents) {
    if (!view.context_menu) return;
    const auto it = std::find_if(view.clips.begin(), view.clips.end(),
                                 [&](const ClipInfo& c) { return c.path == view.context_menu->path; });
    if (it == view.clips.end()) {  // deleted, or the list was read again without it
        add_intent(intents, CloseClipMenu{});
        return;
    }
    const ClipInfo& clip = *it;
    const auto items = clip_menu_items(clip);
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    const Rect box = clip_menu_box({view.context_menu->x, view.context_menu->y}, items.size(), Rect{{0, 0}, screen});

    // Opens the window that ImGui::End() closes after the loop; nothing may return in between.
    const bool backdrop_clicked =
        begin_front_layer("##clipmenue", ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    DrawListPainter p = window_painter();

    paint_shadow(p, Rect{{box.min.x, box.min.y + 10}, {box.max.x, box.max.y + 10}}, 14,
                 color_alpha(kBlack, 150.0f / 255.0f), 26);
    p.rect_filled(box, corner_radius(14), rgb(0x16, 0x15, 0x24));
    p.rect_stroke(box, corner_radius(14), white_veil(30), 1.0f);
    (void)overlap_click_area(box, id_from_bytes("clipmenu"));  // its items lie over it

    // Only noted in the loop and acted on after the window has ended.
    std::optional<ClipMenuAction> chosen;
    float y = box.min.y + kPadding;
    const FontId font = font_id(13, FontWeight::Semi);
    for (const ClipMenuItem& item : items) {
        if (item.danger) {
            p.line({box.min.x + 12, y + 4}, {box.min.x + 198, y + 4}, white_veil(17), 1.0f);
            y += kSeparator;
        }
        const Rect rect{{box.min.x + 6, y}, {box.min.x + 204, y + kItemHeight}};
        // The id comes from the label, so two items of one menu must not share a label.
        const Response r = interact(rect, id_from_bytes("menuitem", item.label), Sense::Click);
        if (r.hovered) {
            set_hand_cursor();
            p.rect_filled(rect, corner_radius(9), item.danger ? color_alpha(palette::kAlert, 0.14f) : white_veil(17));
        }
        const Color tint = item.danger ? palette::kDangerText : r.hovered ? palette::kTextPrimary : palette::kTextSecondary;
        const float cy = rect.center().y;
        paint_icon(p, item.icon, Rect::from_center({box.min.x + 26, cy}, {16, 16}), tint);
        paint_text(p, {box.min.x + 46, cy}, kLeftCenter, font, tint, item.label);
        if (r.clicked) chosen = item.action;
        y += kItemHeight;
    }
    ImGui::End();

    if (chosen) {
        // The close request goes into the list ahead of the action.
        add_intent(intents, CloseClipMenu{});
        add_intent(intents, menu_intent(*chosen, clip, view.games));
        return;
    }
    // The false ignores key repeat, so holding Esc counts once. A click on the padding or the
    // separator lies inside the box and leaves the menu open.
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    if (escape || (backdrop_clicked && !box.contains(ImGui::GetMousePos()))) add_intent(intents, CloseClipMenu{});
}

}  // namespace reelvane::ui
