#include "ui/pages/router.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "desktop/shell.hpp"
#include "ui/pages/clip_list.hpp"
#include "ui/pages/clips_page.hpp"
#include "ui/kit/kit.hpp"
#include "ui/pages/pages.hpp"
#include "ui/pages/settings_rows.hpp"
#include "ui/kit/style.hpp"
#include "ui/state/ui_app.hpp"
#include "ui/kit/widgets.hpp"

namespace reelvane::ui {

namespace {

constexpr float kRowHeight = 84;
constexpr float kRowGap = 4;
constexpr Color kUrlColor = rgb(0xbe, 0xa0, 0xff);

// Draws from the layout cursor and returns the height used.
float account_card_block(UiApp& app, Painter& p, ImVec2 origin, float width) {
    const Rect card{origin, {origin.x + width, origin.y + 110}};
    paint_card(p, card, 16);
    const AccountCard text = account_card(app.account);
    const float left = card.min.x, top = card.min.y, right = card.max.x, bottom = card.max.y;
    paint_text(p, {left + 22, top + 32}, kLeftCenter, font_id(24, FontWeight::Black), palette::kTextPrimary, text.large);
    paint_text(p, {left + 22, top + 58}, kLeftCenter, font_id(12.5f, FontWeight::Regular), palette::kTextMuted,
               text.small);

    if (app.account) {
        const FontId name_font = font_id(13, FontWeight::Semi);
        const float n = p.text_width(app.account->name, name_font);
        const float x = right - 30 - n - 16;
        const ImVec2 centre{x, top + 36};
        paint_image_rect(p, Rect::from_center(centre, {30, 30}), 15, app.grad_texture(), kWhite);
        paint_text(p, centre, kCenterCenter, font_id(13, FontWeight::Black), kWhite, avatar_letter(app.account->name));
        paint_text(p, {x + 24, top + 36}, kLeftCenter, name_font, palette::kTextPrimary, app.account->name);
    }

    const Rect bar{{left + 22, bottom - 26}, {right - 22, bottom - 18}};
    p.rect_filled(bar, corner_radius(4), white_veil(17));
    if (const auto fill = quota_fill(text.used_ratio)) {
        const Rect filled{bar.min, {bar.min.x + static_cast<float>(*fill) * bar.width(), bar.max.y}};
        if (quota_alert(text.used_ratio))
            p.rect_filled(filled, corner_radius(4), palette::kAlert);
        else
            paint_image_rect(p, filled, 4, app.grad_texture(), kWhite);
    }
    return 110;
}

float failed_card_block(UiApp& app, Painter& p, ImVec2 origin, float width) {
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
    const bool clicked = styled_button(p, button, app.grad_texture()).clicked;
    ImGui::PopID();
    if (clicked) {
        app.navigate(Page::Settings);
        app.settings_section = SettingsSection::Cloud;
    }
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

void remote_clip_row(UiApp& app, Painter& p, const RemoteClip& clip, const Rect& row) {
    paint_card(p, row, 14);
    const float left = row.min.x, top = row.min.y, right = row.max.x;
    const GameInfo game = find_game(app.games, game_id_by_name(app.games, clip.game), app.services());
    paint_clip_placeholder(p, Rect{{left + 12, top + 12}, {left + 119, top + 72}}, game, 10, false);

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
    if (row_icon(p, trash, "trash", clip.id, "Vom Server löschen"))
        app.services().remote_delete(app.workers(), app.ui_tx, clip.id);
    if (row_icon(p, open, "open", clip.id, "Öffnen")) open_server_link(clip.url, shell_open);

    const StyledButton copy{.label = "Kopieren", .icon = std::string("copy"), .height = 38, .kind = ButtonKind::Subtle};
    const float w = button_width(p, copy);
    ImGui::SetCursorScreenPos({open.min.x - 6 - w, mid - 19});
    ImGui::PushID("copy");
    ImGui::PushID(clip.id.data(), clip.id.data() + clip.id.size());
    const bool copied = styled_button(p, copy, app.grad_texture()).clicked;
    ImGui::PopID();
    ImGui::PopID();
    if (copied) {
        app.window().copy_text(clip.url);
        app.show_toast_detail("Link kopiert", clip.url, false, "copy");
    }
}

// The library's heading carries its own actions (save, share, search),
// laid out left to right; they end at the heading's right edge.
void clip_library(UiApp& app, float width) {
    DrawListPainter p = window_painter();
    const std::string& hotkey = app.settings.hotkey_clip;
    const float actions = header_actions_width(p, hotkey);
    page_column(
        p, width, kClipsPageTitle, clips_page_subtitle(app),
        [&](RightToLeft& row) {
            ImGui::SetCursorScreenPos({row.right - actions, row.center_y - 19});
            header_actions(p, hotkey, app);
        },
        app.grad_texture(), actions);
    // At the page's width, not the width left beside a scroll bar: the bar
    // sits in the frame's right margin, so the grid keeps its columns.
    clips_page_body(app, width);
}

}  // namespace

float page_width(float content_width) { return std::max(content_width - 68.0f, 10.0f); }

Response place_button(Painter& p, RightToLeft& row, const StyledButton& button) {
    const float w = button_width(p, button);
    ImGui::SetCursorScreenPos({row.right - w, row.center_y - button.height / 2});
    const Response r = styled_button(p, button, row.gradient);
    row.right -= w + row.spacing;
    return r;
}

void page_column(Painter& p, float width, std::string_view title, std::string_view subtitle,
                 const std::function<void(RightToLeft&)>& actions, TextureRef gradient, float actions_width) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const Rect t = page_title_text(p, origin.x, origin.y, title);
    const FontId sub_font = font_id(13.5f, FontWeight::Regular);
    const float sub_top = t.max.y - 2;
    const Rect sub = paint_text(p, {origin.x, sub_top}, kLeftTop, sub_font, palette::kTextMuted, subtitle);
    float height = sub_top + sub_font.size - origin.y;
    RightToLeft row{origin.x + width, origin.y + height / 2, 10, gradient};
    // Where the actions do not fit beside the title and the subtitle (a
    // narrow window), they take a row of their own below them.
    const float text_width = std::max(t.width(), sub.width());
    if (actions && actions_width > 0 && text_width + kHeadingActionsGap + actions_width > width) {
        row.center_y = origin.y + height + kHeadingActionsGap + kHeadingActionsHeight / 2;
        height += kHeadingActionsGap + kHeadingActionsHeight;
    }
    if (actions) actions(row);
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({width, height});
}

CloudStatus cloud_status(const std::optional<Account>& account, std::string_view error) {
    if (account) return {fmt::format("Verbunden als {}", account->name), palette::kLevelGreen, palette::kLevelGreen};
    if (!error.empty()) return {std::string(error), palette::kAlert, palette::kDangerText};
    return {"Nicht verbunden", palette::kTextMuted, palette::kTextSecondary};
}

void cloud_status_line(Painter& p, const std::optional<Account>& account, std::string_view error,
                       const std::function<void(RightToLeft&)>& buttons, TextureRef gradient) {
    const CloudStatus s = cloud_status(account, error);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 10.0f);
    const float height = 38;
    const float mid = origin.y + height / 2;
    p.circle_filled({origin.x + 5, mid}, 4, s.dot);
    paint_text(p, {origin.x + 10 + ImGui::GetStyle().ItemSpacing.x, mid}, kLeftCenter, font_id(12.5f, FontWeight::Semi),
               s.text_color, s.text);
    RightToLeft row{origin.x + width, mid, 10, gradient};
    if (buttons) buttons(row);
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({width, height});
}

AccountCard account_card(const std::optional<Account>& account) {
    if (!account) return {"Nicht verbunden", "Server in den Einstellungen eintragen", 0};
    const std::uint64_t free = account->quota > account->used ? account->quota - account->used : 0;
    const double u = std::min(static_cast<double>(account->used) / static_cast<double>(std::max<std::uint64_t>(account->quota, 1)), 1.0);
    return {format_byte_size(account->used),
            fmt::format("von {} belegt · {} frei", format_byte_size(account->quota), format_byte_size(free)), u};
}

std::optional<double> quota_fill(double used_ratio) {
    if (!(used_ratio > 0)) return std::nullopt;
    return std::min(std::max(used_ratio, 0.01), 1.0);
}

bool quota_alert(double used_ratio) { return used_ratio >= 0.9; }

std::string avatar_letter(std::string_view name) {
    if (name.empty()) return "?";
    return to_upper(cut_to_code_points(name, 1));
}

std::string remote_created_text(std::uint64_t unix_seconds) {
    if (unix_seconds > static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max())) return {};
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) return {};
    std::array<char, 64> buffer{};
    const std::size_t n = std::strftime(buffer.data(), buffer.size(), "%d.%m.%Y, %H:%M", &local);
    return std::string(buffer.data(), n);
}

std::string remote_meta_line(const RemoteClip& clip) {
    return fmt::format("{} · {} · {}", remote_created_text(clip.created), clip.game.empty() ? "Video" : clip.game,
                       format_byte_size(clip.size));
}

bool open_server_link(std::string_view url, const std::function<void(std::string_view)>& opener) {
    // The desktop's opener also takes local paths; a server's link never is one.
    if (!url.starts_with('/') && is_openable_target(url)) {
        opener(url);
        return true;
    }
    log_line(fmt::format("Link vom Server nicht geöffnet, er ist keine http(s)-Adresse: {}", cut_to_code_points(url, 200)));
    return false;
}

void shared_links_page(UiApp& app, float width) {
    DrawListPainter p = window_painter();
    // The rows work on this frame's copy: a reply arriving while the page is
    // drawn does not change them under it.
    const std::optional<Result<std::vector<RemoteClip>>> remote = app.remote_clips;

    const StyledButton share{.label = "Video teilen", .icon = std::string("upload"), .kind = ButtonKind::Image};
    const StyledButton refresh{.label = "Aktualisieren", .icon = std::string("refresh"), .kind = ButtonKind::Subtle};
    page_column(
        p, width, "Geteilt", "Deine Links auf deinem eigenen Server – bis zu 10 GB pro Person.",
        [&](RightToLeft& row) {
            if (place_button(p, row, share).clicked) app.open_file_dialog(FileDialogKind::Video);
            if (place_button(p, row, refresh).clicked) {
                app.start_remote_list();
                app.start_account(true);
            }
        },
        app.grad_texture(), button_width(p, share) + 10 + button_width(p, refresh));

    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float x = start.x;
    float y = start.y - ImGui::GetStyle().ItemSpacing.y + 22;
    y += account_card_block(app, p, {x, y}, width);
    y += 18;

    if (!remote) {
        paint_text(p, {x, y}, kLeftTop, font_id(13, FontWeight::Regular), palette::kTextMuted, "Lade …");
        y += 13;
    } else if (!*remote) {
        y += failed_card_block(app, p, {x, y}, width);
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
            remote_clip_row(app, p, clips[i], Rect{{x, top}, {x + width, top + kRowHeight}});
        }
        y += static_cast<float>(clips.size()) * (kRowHeight + kRowGap) - kRowGap;
    }
    ImGui::SetCursorScreenPos({x, start.y});
    ImGui::Dummy({width, std::max(y - start.y, 1.0f)});
}

void page_router(UiApp& app, const Rect& content) {
    const float w = page_width(content.width());
    ImGui::PushItemWidth(w);
    switch (app.page) {
        case Page::Clip: clip_view_page(app, w); break;
        case Page::Record: home_page(app, w); break;
        case Page::Shared: shared_links_page(app, w); break;
        case Page::Profiles: profiles_page(app, w); break;
        case Page::Settings: settings_page(app, w); break;
        case Page::Clips:
        default: clip_library(app, w); break;
    }
    ImGui::PopItemWidth();
}

}  // namespace reelvane::ui
