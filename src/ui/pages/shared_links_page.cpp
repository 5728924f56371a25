#include "ui/pages/shared_links_page.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "ui/kit/kit.hpp"
#include "ui/kit/style.hpp"
#include "ui/kit/widgets.hpp"
#include "ui/pages/clip_library_view.hpp"
#include "ui/pages/clips_page.hpp"
#include "ui/pages/pages.hpp"
#include "ui/pages/router.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

namespace {

constexpr float kRowHeight = 84;
constexpr float kRowGap = 4;
constexpr Color kUrlColor = rgb(0xbe, 0xa0, 0xff);

// Draws from the layout cursor and returns the height used.
float account_card_block(const SharedLinksView& v, Painter& p, ImVec2 origin, float width) {
    const Rect card{origin, {origin.x + width, origin.y + 110}};
    paint_card(p, card, 16);
    const AccountCard text = account_card(v.account);
    const float left = card.min.x, top = card.min.y, right = card.max.x, bottom = card.max.y;
    paint_text(p, {left + 22, top + 32}, kLeftCenter, font_id(24, FontWeight::Black), palette::kTextPrimary, text.large);
    paint_text(p, {left + 22, top + 58}, kLeftCenter, font_id(12.5f, FontWeight::Regular), palette::kTextMuted,
               text.small);

    if (v.account) {
        const FontId name_font = font_id(13, FontWeight::Semi);
        const float n = p.text_width(v.account->name, name_font);
        const float x = right - 30 - n - 16;
        const ImVec2 centre{x, top + 36};
        paint_image_rect(p, Rect::from_center(centre, {30, 30}), 15, v.grad, kWhite);
        paint_text(p, centre, kCenterCenter, font_id(13, FontWeight::Black), kWhite, avatar_letter(v.account->name));
        paint_text(p, {x + 24, top + 36}, kLeftCenter, name_font, palette::kTextPrimary, v.account->name);
    }

    const Rect bar{{left + 22, bottom - 26}, {right - 22, bottom - 18}};
    p.rect_filled(bar, corner_radius(4), white_veil(17));
    if (const auto fill = quota_fill(text.used_ratio)) {
        const Rect filled{bar.min, {bar.min.x + static_cast<float>(*fill) * bar.width(), bar.max.y}};
        if (quota_alert(text.used_ratio))
            p.rect_filled(filled, corner_radius(4), palette::kAlert);
        else
            paint_image_rect(p, filled, 4, v.grad, kWhite);
    }
    return 110;
}

float failed_card_block(const SharedLinksView& v, Painter& p, ImVec2 origin, float width, Intents& intents) {
    const Rect card{origin, {origin.x + width, origin.y + 150}};
    p.rect_filled(card, corner_radius(14), white_veil(5));
    p.rect_stroke(card, corner_radius(14), white_veil(17), 1.0f);
    const ImVec2 c = card.center();
    paint_text(p, {c.x, c.y - 36}, kCenterCenter, font_id(14, FontWeight::Bold), palette::kTextPrimary,
               "Noch kein Server verbunden");
    paint_text(p, {c.x, c.y - 12}, kCenterCenter, font_id(12.5f, FontWeight::Regular), palette::kTextMuted,
               "Trag deine Server-Adresse und deinen Zugangsschlüssel ein.");
    const StyledButton button{.label = "Zu den Einstellungen", .height = 38, .kind = ButtonKind::Image};
    const float w = button_width(p, button);
    ImGui::SetCursorScreenPos({c.x - w / 2, c.y + 30 - 19});
    ImGui::PushID("goset");
    const bool clicked = styled_button(p, button, v.grad).clicked;
    ImGui::PopID();
    if (clicked) add_intent(intents, ShowCloudSettings{});
    return 150;
}

// A square icon button of the row, with its tooltip; whether it was clicked.
bool row_icon(Painter& p, const Rect& square, std::string_view icon, std::string_view clip_id, const char* tooltip) {
    const Response r = interact(square, id_from_bytes(icon, clip_id), Sense::Click);
    if (r.hovered) {
        p.rect_filled(square, corner_radius(8), white_veil(20));
        set_hand_cursor();
        ImGui::SetTooltip("%s", tooltip);
    }
    paint_icon(p, icon, Rect::from_center(square.center(), {16, 16}),
               r.hovered ? palette::kTextPrimary : palette::kTextSecondary);
    return r.clicked;
}

GameInfo remote_game(const RemoteGames& games, const RemoteClip& clip) {
    const auto it = games.find(clip.game);
    return it != games.end() ? it->second : GameInfo{};
}

void remote_clip_row(const SharedLinksView& v, Painter& p, const RemoteClip& clip, const Rect& row, Intents& intents) {
    paint_card(p, row, 14);
    const float left = row.min.x, top = row.min.y, right = row.max.x;
    paint_clip_placeholder(p, Rect{{left + 12, top + 12}, {left + 119, top + 72}}, remote_game(v.games, clip), 10, false);

    const float x = left + 135;
    const float limit = row.width() - 370;
    const FontId title_font = font_id(13.5f, FontWeight::Semi);
    const FontId url_font = font_id(12, FontWeight::Semi);
    const FontId meta_font = font_id(11.5f, FontWeight::Regular);
    paint_text(p, {x, top + 22}, kLeftCenter, title_font, palette::kTextPrimary, elide_text(p, clip.title, title_font, limit));
    paint_text(p, {x, top + 42}, kLeftCenter, url_font, kUrlColor, elide_text(p, clip.url, url_font, limit));
    paint_text(p, {x, top + 62}, kLeftCenter, meta_font, palette::kTextMuted,
               elide_text(p, remote_meta_line(clip), meta_font, limit));

    const float mid = row.center().y;
    const Rect trash{{right - 12 - 30, mid - 15}, {right - 12, mid + 15}};
    const Rect open{{trash.min.x - 6 - 30, mid - 15}, {trash.min.x - 6, mid + 15}};
    if (row_icon(p, trash, "trash", clip.id, "Vom Server löschen")) add_intent(intents, DeleteSharedLink{clip.id});
    if (row_icon(p, open, "open", clip.id, "Öffnen")) add_intent(intents, OpenServerLink{clip.url});

    const StyledButton copy{.label = "Kopieren", .icon = std::string("copy"), .height = 38, .kind = ButtonKind::Subtle};
    const float w = button_width(p, copy);
    ImGui::SetCursorScreenPos({open.min.x - 6 - w, mid - 19});
    ImGui::PushID("copy");
    ImGui::PushID(clip.id.data(), clip.id.data() + clip.id.size());
    const bool copied = styled_button(p, copy, v.grad).clicked;
    ImGui::PopID();
    ImGui::PopID();
    if (copied) add_intent(intents, CopyShareLink{clip.url});
}

RemoteGames remote_games_of(const UiApp& app) {
    RemoteGames games;
    if (!app.remote_clips || !*app.remote_clips) return games;
    for (const RemoteClip& clip : **app.remote_clips)
        if (!games.contains(clip.game))
            games.emplace(clip.game, find_game(app.games, game_id_by_name(app.games, clip.game), app.services()));
    return games;
}

}  // namespace

void shared_links_page(const SharedLinksView& v, float width, Intents& intents) {
    DrawListPainter p = window_painter();
    const std::optional<Result<std::vector<RemoteClip>>>& remote = v.remote;

    const StyledButton share{.label = "Video teilen", .icon = std::string("upload"), .kind = ButtonKind::Image};
    const StyledButton refresh{.label = "Aktualisieren", .icon = std::string("refresh"), .kind = ButtonKind::Subtle};
    page_column(
        p, width, "Geteilt", "Deine Links auf deinem eigenen Server – bis zu 10 GB pro Person.",
        [&](RightToLeft& row) {
            if (place_button(p, row, share).clicked) add_intent(intents, ChooseVideoToShare{});
            if (place_button(p, row, refresh).clicked) add_intent(intents, RefreshSharedLinks{});
        },
        v.grad, button_width(p, share) + 10 + button_width(p, refresh));

    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float x = start.x;
    float y = start.y - ImGui::GetStyle().ItemSpacing.y + 22;
    y += account_card_block(v, p, {x, y}, width);
    y += 18;

    if (!remote) {
        paint_text(p, {x, y}, kLeftTop, font_id(13, FontWeight::Regular), palette::kTextMuted, "Lade …");
        y += 13;
    } else if (!*remote) {
        y += failed_card_block(v, p, {x, y}, width, intents);
    } else if ((*remote)->empty()) {
        ImGui::SetCursorScreenPos({x, y});
        stat_tile(p, "Noch nichts geteilt", "Öffne einen Clip und klick auf „Link erstellen“.");
        y = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y;
    } else {
        // Rows have one height, so only those inside the visible part are drawn.
        const auto& clips = **remote;
        const ImRect clip_rect = ImGui::GetCurrentWindow()->ClipRect;
        for (std::size_t i = 0; i < clips.size(); ++i) {
            const float top = y + static_cast<float>(i) * (kRowHeight + kRowGap);
            if (top > clip_rect.Max.y || top + kRowHeight < clip_rect.Min.y) continue;
            remote_clip_row(v, p, clips[i], Rect{{x, top}, {x + width, top + kRowHeight}}, intents);
        }
        y += static_cast<float>(clips.size()) * (kRowHeight + kRowGap) - kRowGap;
    }
    ImGui::SetCursorScreenPos({x, start.y});
    ImGui::Dummy({width, std::max(y - start.y, 1.0f)});
}

void shared_links_page(UiApp& app, float width) {
    const RemoteGames games = remote_games_of(app);
    shared_links_page(SharedLinksView{.remote = app.remote_clips, .games = games, .account = app.account,
                                      .grad = app.grad_texture()},
                      width, app.intents);
}

}  // namespace reelvane::ui
