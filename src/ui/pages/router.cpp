/*
 * Draws the frame of the page chosen in the app and supplies the pieces that several pages share.
 * The router fixes the width once and hands it to the page it picks; the library page is put
 * together here from a heading and the clip grid. Headings and the cloud line work alike: they
 * note where they start, draw text at absolute positions, let a callback place buttons from the
 * right edge leftwards, then set the cursor back and reserve the whole block, so that what follows
 * lands below it. The rest turns account and clip data into texts and ratios without drawing.
 */
#include "ui/pages/router.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/text.hpp"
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

// The library's heading carries its own actions (save, share, search),
// laid out left to right; they end at the heading's right edge.
void clip_library(UiApp& app, float width) {
    DrawListPainter p = window_painter();
    const std::string& hotkey = app.settings.hotkey_clip;
    // Measured before the heading is laid out, because page_column needs the width to decide
    // whether the actions fit beside the title.
    const float actions = header_actions_width(p, hotkey);
    page_column(
        p, width, kClipsPageTitle, clips_page_subtitle(app),
        [&](RightToLeft& row) {
            // The whole group is placed once by its left edge instead of button by button; 19 is
            // half of the 38-point heading actions, which centres it on the row.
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
    // The label decides the width, so it is measured first. With right = 500, a 120-point button
    // and spacing 10, the button covers 380 to 500 and the next one ends at 370; calls therefore
    // run from the rightmost button to the leftmost.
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
    // The height runs from the start of the block to the lower edge of the subtitle's font size;
    // the actions are centred on it as long as they share the row.
    float height = sub_top + sub_font.size - origin.y;
    RightToLeft row{origin.x + width, origin.y + height / 2, 10, gradient};
    // Where the actions do not fit beside the title and the subtitle (a
    // narrow window), they take a row of their own below them.
    const float text_width = std::max(t.width(), sub.width());
    // With width 600 and a text of 300, actions of 280 need 596 and stay beside it, while 290 need
    // 606 and move below. The row's centre is then 16 + 19 points under the text and the block
    // grows by 54. An actions_width of 0, the default, never moves them.
    if (actions && actions_width > 0 && text_width + kHeadingActionsGap + actions_width > width) {
        row.center_y = origin.y + height + kHeadingActionsGap + kHeadingActionsHeight / 2;
        height += kHeadingActionsGap + kHeadingActionsHeight;
    }
    if (actions) actions(row);
    // The callback leaves the cursor wherever its last button ended. Going back to the origin and
    // submitting one item of the full size makes the layout advance by exactly this block.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({width, height});
}

CloudStatus cloud_status(const std::optional<Account>& account, std::string_view error) {
    // A known account wins over an error text, so an error shows only while there is no account.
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
    // The text starts after the dot's 10-point area plus the style's normal item spacing, as if
    // the two were neighbouring items.
    paint_text(p, {origin.x + 10 + ImGui::GetStyle().ItemSpacing.x, mid}, kLeftCenter, font_id(12.5f, FontWeight::Semi),
               s.text_color, s.text);
    RightToLeft row{origin.x + width, mid, 10, gradient};
    if (buttons) buttons(row);
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({width, height});
}

AccountCard account_card(const std::optional<Account>& account) {
    if (!account) return {"Nicht verbunden", "Server in den Einstellungen eintragen", 0};
    // Both values are unsigned, so a plain subtraction would wrap to a huge number once more is
    // used than the quota allows; the free space is 0 then.
    const std::uint64_t free = account->quota > account->used ? account->quota - account->used : 0;
    // The divisor is at least 1, which keeps a quota of 0 from dividing by zero: 0 used gives 0,
    // and 5 used gives 5, capped to 1.
    const double u = std::min(static_cast<double>(account->used) / static_cast<double>(std::max<std::uint64_t>(account->quota, 1)), 1.0);
    return {format_byte_size(account->used),
            fmt::format("von {} belegt · {} frei", format_byte_size(account->quota), format_byte_size(free)), u};
}

std::optional<double> quota_fill(double used_ratio) {
    // Written as a negated comparison so that NaN also yields no bar, as zero and negative values
    // do.
    if (!(used_ratio > 0)) return std::nullopt;
    // A ratio of 0.003 is drawn as 0.01, so a nearly empty account still shows a sliver.
    return std::min(std::max(used_ratio, 0.01), 1.0);
}

bool quota_alert(double used_ratio) { return used_ratio >= 0.9; }

std::string avatar_letter(std::string_view name) {
    if (name.empty()) return "?";
    // The cut counts code points, not bytes, so a name starting with an umlaut keeps that letter
    // whole.
    return to_upper(cut_to_code_points(name, 1));
}

std::string remote_created_text(std::uint64_t unix_seconds) {
    // Checked before the cast, since a larger value would not fit time_t and would come out as a
    // different time.
    if (unix_seconds > static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max())) return {};
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) return {};
    std::array<char, 64> buffer{};
    // strftime returns the number of characters written without the terminator, and 0 if the
    // buffer is too small, which makes the result empty.
    const std::size_t n = std::strftime(buffer.data(), buffer.size(), "%d.%m.%Y, %H:%M", &local);
    return std::string(buffer.data(), n);
}

std::string remote_meta_line(const RemoteClip& clip) {
    return fmt::format("{} · {} · {}", remote_created_text(clip.created), clip.game.empty() ? "Video" : clip.game,
                       format_byte_size(clip.size));
}

void page_router(UiApp& app, const Rect& content) {
    const float w = page_width(content.width());
    // The pushed width is the default for the items the page draws; it has to be popped after the
    // switch, so no case may return early.
    ImGui::PushItemWidth(w);
    switch (app.page) {
        case Page::Clip: clip_view_page(app, w); break;
        case Page::Record: home_page(app, w); break;
        case Page::Shared: shared_links_page(app, w); break;
        case Page::Profiles: profiles_page(app, w); break;
        case Page::Settings: settings_page(app, w); break;
        // The library also takes any page value without a case of its own, so the content area is
        // not left blank.
        case Page::Clips:
        default: clip_library(app, w); break;
    }
    ImGui::PopItemWidth();
}

}  // namespace reelvane::ui
