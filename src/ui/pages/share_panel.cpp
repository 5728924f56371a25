/*
 * Draws the dialog that uploads one clip and then shows its link. The panel is redrawn from
 * ShareState each frame and changes nothing in it: typing, copying, starting and closing leave as
 * intents. share_layout derives the fixed positions from the screen size, and the stage decides
 * which content fills the area below the file name. The overload taking UiApp gathers the view and
 * forwards to the one that draws. The small functions between them turn byte counts and fractions
 * into bar widths and texts.
 */
#include "ui/pages/share_panel.hpp"

#include <algorithm>
#include <filesystem>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "base/numeric.hpp"
#include "base/text.hpp"
#include "ui/pages/clip_list.hpp"
#include "ui/pages/clip_library_view.hpp"
#include "ui/pages/clips_page.hpp"
#include "ui/pages/modal_layer.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/pages/router.hpp"
#include "ui/pages/shared_links_page.hpp"
#include "ui/kit/style.hpp"
#include "ui/kit/test_map.hpp"
#include "ui/state/ui_app.hpp"
#include "ui/kit/widgets.hpp"

namespace reelvane::ui {

using namespace std::chrono_literals;

namespace {

constexpr Color kLabelViolet = rgb(0xc8, 0xaa, 0xff);

StyledButton upload_button_style() {
    return {.label = "Hochladen & Link erstellen", .icon = std::string("upload"), .height = 48, .kind = ButtonKind::Image};
}
// paint_done uses this style both to measure the button and to paint it. One source keeps the
// width and the label in agreement.
StyledButton copy_button_style() { return {.label = "Kopieren", .height = 32, .kind = ButtonKind::Image}; }

// The hit test comes first so that the button is painted with this frame's hover and press state.
// The id must differ between the buttons of this panel.
bool kit_button(Painter& p, TextureRef grad, const Rect& rect, std::string_view id, const StyledButton& style) {
    const Response r = interact(rect, id_from_bytes("share", id), Sense::Click);
    paint_button(p, rect, {r.hovered, r.held}, style, grad);
    if (r.hovered) set_hand_cursor();
    return r.clicked;
}

// The image's full range is mapped onto the filled part, so the whole gradient is squeezed into a
// short bar instead of being cut off. The fill never drops below 1 % of the track.
void paint_gradient_bar(Painter& p, TextureRef grad, const Rect& track, float fill_fraction, float radius) {
    p.rect_filled(track, radius, white_veil(20));
    const Rect fill{track.min, {track.min.x + progress_fill_width(fill_fraction, track.width()), track.max.y}};
    p.image(grad, fill, {0, 0}, {1, 1}, kWhite, radius);
}

// The placeholder is painted first and the thumbnail covers it. Without a thumbnail, without a
// cache or while the cache returns nothing, the placeholder stays visible.
void paint_preview(Painter& p, const SharePanelView& v, const Rect& preview) {
    paint_clip_placeholder(p, preview, v.game, 22, true);
    if (!v.share.thumbnail || !v.thumbnails) return;
    if (const auto tex = thumbnail_cache_get(*v.thumbnails, *v.share.thumbnail, v.now))
        p.image(*tex, preview, {0, 0}, {1, 1}, kWhite, corner_radius(22), ImDrawFlags_RoundCornersTop);
}

void paint_uploading(Painter& p, const SharePanelView& v, const ShareLayout& l) {
    const ShareState& share = v.share;
    // Both counts come from a single load, so the percentage and the rate text describe the same
    // moment. Without a progress object both are 0, which reads as 0 % and "Verbinde …".
    const auto [done, total] = share.progress ? share.progress->load() : std::pair<std::uint64_t, std::uint64_t>{0, 0};
    const float f = transfer_fraction(done, total);
    paint_text(p, l.percent_text, kLeftCenter, font_id(18, FontWeight::Black), palette::kTextPrimary, percent_text(f));
    // Measured from the start of the upload, so the shown rate is the average so far and not the
    // current speed.
    const double seconds = std::chrono::duration<double>(v.now - share.started).count();
    paint_text(p, l.rate_text, kRightCenter, font_id(12, FontWeight::Regular), palette::kTextMuted,
               transfer_rate_text(done, total, seconds));
    paint_gradient_bar(p, v.grad, l.track, f, 4);
}

struct DoneClicks {
    bool copy = false;
    bool open = false;
};
// Paints the link and its two buttons and only reports the clicks. The caller turns them into
// intents.
DoneClicks paint_done(Painter& p, TextureRef grad, const ShareState& share, const ShareLayout& l) {
    p.rect_filled(l.link_box, 10, white_veil(10));
    p.rect_stroke(l.link_box, 10, color_alpha(palette::kViolet, 0.4f), 1.0f);
    const FontId link_font = font_id(12.5f, FontWeight::Semi);
    // Shortened for display only. Copying and opening use the full share.link.
    paint_text(p, l.link_text, kLeftCenter, link_font, kLabelViolet, elide_text(p, share.link, link_font, 294));
    const float copy_w = button_width(p, copy_button_style());
    // Right-aligned with a margin of 5. The box is 42 high and the button 32, which leaves 5 above
    // and below as well.
    const Rect copy{{l.link_box.max.x - 5 - copy_w, l.link_box.min.y + 5}, {l.link_box.max.x - 5, l.link_box.min.y + 37}};
    DoneClicks clicks;
    clicks.copy = kit_button(p, grad, copy, "kopieren", copy_button_style());
    clicks.open = kit_button(p, grad, l.open_button, "browser",
                             {.label = "Im Browser öffnen", .height = l.open_button.height(), .kind = ButtonKind::Ghost});
    return clicks;
}

// The error wrapped to the content width; returns its bottom.
float paint_error(const ShareState& share, const ShareLayout& l) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    ImGui::SetCursorScreenPos({l.content_x, l.state_top});
    // ImGui expects the wrap position relative to the window's content, so the screen coordinate
    // is reduced by the window position and the scroll offset is added.
    ImGui::PushTextWrapPos(l.content_x + kShareContentWidth - w->Pos.x + w->Scroll.x);
    ImGui::PushFont(kit_font(font_id(12.5f, FontWeight::Semi)));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kDangerText.to_vec4());
    ImGui::TextUnformatted(share.error.data(), share.error.data() + share.error.size());
    ui_map_add_item_text(share.error);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::PopTextWrapPos();
    // GetItemRectMax refers to the last submitted item, so this has to be read before anything
    // else is drawn. An empty error takes no height, and the retry button then starts from
    // state_top.
    return share.error.empty() ? l.state_top : ImGui::GetItemRectMax().y;
}

}  // namespace

// Centres the box on the screen and measures the rest from its edges, with 28 points as the usual
// side margin. The rectangles of the different stages overlap on purpose, since one stage is
// painted at a time.
ShareLayout share_layout(ImVec2 screen) {
    ShareLayout l;
    l.box = Rect::from_center({screen.x / 2, screen.y / 2}, kShareBoxSize);
    const float L = l.box.min.x, T = l.box.min.y, R = l.box.max.x, B = l.box.max.y;
    l.preview = {{L, T}, {R, T + 170}};
    l.label = {L + 28, T + 194};
    l.title_field = {{L + 24, T + 210}, {R - 28, T + 246}};
    l.file_name = {L + 28, T + 252};
    l.content_x = L + 28;
    // Common top of the stage area, 274 below the box's top. The upload button and the link box
    // start here, and so does the error text through state_top.
    const float S = T + 274;
    l.state_top = S;
    l.upload_button = Rect::from_size({L + 28, S}, {kShareContentWidth, 48});
    l.percent_text = {L + 28, S + 10};
    l.rate_text = {R - 28, S + 10};
    l.track = Rect::from_size({L + 28, S + 32}, {kShareContentWidth, 8});
    l.link_box = {{L + 28, S}, {R - 28, S + 42}};
    l.link_text = {L + 40, S + 21};
    l.open_button = {{L + 28, S + 50}, {R - 28, S + 88}};
    l.quota_text = {L + 28, B - 34};
    // Anchored to the bottom edge, so the quota line stays put in every stage. The bar is 6 high
    // from B − 37, which centres it on the text at B − 34, and it ends 28 before the right edge.
    l.quota_bar = Rect::from_size({R - 168, B - 37}, {140, 6});
    return l;
}

// A total of 0 means the size is not known yet and gives 0 instead of dividing by zero. 50 of 200
// gives 0.25, and a count beyond the total is held at 1.
float transfer_fraction(std::uint64_t done, std::uint64_t total) {
    if (total == 0) return 0.0f;
    return static_cast<float>(std::min(1.0, static_cast<double>(done) / static_cast<double>(total)));
}

// At least 1 % stays filled so that a bar at 0 is still visible: a track of 400 shows 4 points.
float progress_fill_width(float fraction, float track_width) {
    return std::clamp(fraction, 0.01f, 1.0f) * track_width;
}

// Rounds to whole percent: 0.256 reads "26 %".
std::string percent_text(float fraction) {
    return fmt::format("{} %", saturating_round<std::int64_t>(100.0 * static_cast<double>(fraction)));
}

// Bytes per second are the transferred bytes over the elapsed time: 10,000,000 in 4 seconds give
// 2,500,000. No elapsed time counts as a rate of 0, which avoids the division.
std::string transfer_rate_text(std::uint64_t done, std::uint64_t total, double seconds) {
    if (total == 0) return "Verbinde …";
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    return fmt::format("{} / {} · {}/s", format_byte_size(done), format_byte_size(total),
                       format_byte_size(saturating_cast<std::uint64_t>(rate)));
}

float quota_fill_fraction(std::uint64_t used, std::uint64_t quota) {
    // A quota of 0 is replaced by 1 to keep the division defined. The bar is then full as soon as
    // a single byte is used.
    const double q = quota == 0 ? 1.0 : static_cast<double>(quota);
    return static_cast<float>(std::clamp(static_cast<double>(used) / q, 0.01, 1.0));
}

std::string quota_text(std::uint64_t used, std::uint64_t quota) {
    return fmt::format("Cloud: {} von {} belegt", format_byte_size(used), format_byte_size(quota));
}

// A title of nothing but white space counts as empty and becomes "Clip".
std::string upload_title(std::string_view title) {
    std::string t = trim_white_space(title);
    return t.empty() ? std::string("Clip") : t;
}

std::string shown_file_name(std::string_view path) {
    return std::filesystem::path(std::string(path)).filename().string();
}

// Draws nothing while no share is open.
void share_panel(UiApp& app) {
    if (!app.share) return;
    const ShareState& share = *app.share;
    // The id stored with the share wins. The lookup by game name serves shares that carry none.
    const std::string id = share.game_id.empty() ? game_id_by_name(app.games, share.game) : share.game_id;
    share_panel(SharePanelView{.share = share,
                               .game = find_game(app.games, id, app.services()),
                               .account = app.account,
                               .grad = app.grad_texture(),
                               .thumbnails = app.thumbnails.get(),
                               .now = app.now()},
                app.intents);
}

// Paints from top to bottom between begin_dialog_frame and end_dialog_frame, remembers what was
// clicked, and decides on starting or closing after the dialog has ended.
void share_panel(const SharePanelView& v, Intents& intents) {
    const ShareState& share = v.share;
    const bool uploading = share.stage == ShareState::Stage::Uploading;
    const ShareLayout l = share_layout(ImGui::GetIO().DisplaySize);
    ImGuiID field_id = 0;
    const DialogFrame frame = begin_dialog_frame("##teilen", "share", kShareBoxSize, [&] {
        ImGui::PushID("teilen");
        // Has to build the same id as the InputText further down, with the same pushed "teilen"
        // and the same label. If the two differ, a press outside no longer ends the editing.
        field_id = ImGui::GetID("##titel");
        ImGui::PopID();
        // A press outside the field ends its editing before the backdrop and
        // the buttons look at it: an active field holds the mouse.
        if (ImGui::GetActiveID() == field_id && ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
            !l.title_field.contains(ImGui::GetMousePos()))
            ImGui::ClearActiveID();
    });
    DrawListPainter p = window_painter();

    paint_preview(p, v, l.preview);
    // During an upload the button is neither drawn nor tested, so the dialog offers no way to
    // close.
    const bool close_clicked = !uploading && modal_close_button(p, l.box.min.y, l.box.max.x, "share");
    paint_text(p, l.label, kLeftCenter, font_id(11, FontWeight::Black), kLabelViolet, "LINK ERSTELLEN");

    const FontId title_font = font_id(20, FontWeight::Black);
    ImGui::SetCursorScreenPos(l.title_field.min);
    ImGui::PushID("teilen");
    ImGui::PushFont(kit_font(title_font));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {4, 4});
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kTextPrimary.to_vec4());
    ImGui::SetNextItemWidth(l.title_field.width());
    // The field edits a copy, because the share is read-only here. A change is reported as
    // EditShareTitle.
    std::string title = share.title;
    if (ImGui::InputText("##titel", &title)) add_intent(intents, EditShareTitle{title});
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ImGui::PopFont();
    ImGui::PopID();
    paint_text(p, l.file_name, kLeftTop, font_id(12, FontWeight::Regular), palette::kTextMuted,
               shown_file_name(share.path));

    // Set by the upload button or the retry button, so a first attempt and a repeated one take the
    // same path at the end.
    bool start = false;
    switch (share.stage) {
        case ShareState::Stage::Ready: start = kit_button(p, v.grad, l.upload_button, "hochladen", upload_button_style()); break;
        case ShareState::Stage::Uploading:
            paint_uploading(p, v, l);
            // The progress advances without any input, so a redraw is requested for as long as the
            // upload runs.
            intents.push_back(RepaintAfter{100ms});
            break;
        case ShareState::Stage::Done: {
            const DoneClicks clicks = paint_done(p, v.grad, share, l);
            if (clicks.copy) add_intent(intents, CopyShareLink{share.link});
            if (clicks.open) add_intent(intents, OpenServerLink{share.link});
            break;
        }
        case ShareState::Stage::Failed: {
            const float bottom = paint_error(share, l);
            // Sits 10 below the wrapped message, so a longer error pushes the button down.
            const Rect retry = Rect::from_size({l.content_x, bottom + 10}, {kShareContentWidth, 42});
            start = kit_button(p, v.grad, retry, "nochmal",
                               {.label = "Nochmal versuchen", .height = 42, .kind = ButtonKind::Subtle});
            break;
        }
    }

    // The quota line needs an account and is left out without one, whatever the stage.
    if (v.account) {
        paint_text(p, l.quota_text, kLeftCenter, font_id(11.5f, FontWeight::Regular), palette::kTextMuted,
                   quota_text(v.account->used, v.account->quota));
        p.rect_filled(l.quota_bar, 3, white_veil(20));
        const float f = quota_fill_fraction(v.account->used, v.account->quota);
        p.image(v.grad, Rect{l.quota_bar.min, {l.quota_bar.min.x + f * l.quota_bar.width(), l.quota_bar.max.y}},
                {0, 0}, {1, 1}, kWhite, 3);
    }
    end_dialog_frame();

    // Starting takes precedence over closing in the same frame. The local title already includes
    // what was typed in this frame, while share.title may still hold the older text. Clicks
    // outside are ignored during an upload.
    if (start)
        add_intent(intents, StartUpload{upload_title(title)});
    else if (!uploading && (close_clicked || frame.outside_click))
        add_intent(intents, CloseSharePanel{});
}

}  // namespace reelvane::ui
