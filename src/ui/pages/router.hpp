#pragma once
// The page router, the heading row every page but the clip view starts
// with, the shared-links page's account card and row texts, and the Cloud
// section's connection line.

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/cloud.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/painter.hpp"

namespace reelvane::ui {

// Pages lay out at the content's width less the frame's margins (34 each
// side), never narrower than 10 points.
float page_width(float content_width);

// Buttons placed from a right edge leftwards, vertically centred on a row
// (the heading's actions, the Cloud section's buttons).
struct RightToLeft {
    float right = 0;     // moves left past each button
    float center_y = 0;
    float spacing = 10;
    TextureRef gradient;
};
Response place_button(Painter& p, RightToLeft& row, const StyledButton& button);

// Title in Bold 28 over the subtitle, the page's actions at the right. When
// the caller gives the actions' width and they would run into the title or
// the subtitle, they go on a row of their own below them, still right-aligned.
inline constexpr float kHeadingActionsGap = 16;
inline constexpr float kHeadingActionsHeight = 38;
void page_column(Painter& p, float width, std::string_view title, std::string_view subtitle,
                 const std::function<void(RightToLeft&)>& actions, TextureRef gradient, float actions_width = 0);

// The connection state of the Cloud section: dot, text and the section's
// buttons at the right.
struct CloudStatus {
    std::string text;
    Color dot;
    Color text_color;
};
CloudStatus cloud_status(const std::optional<Account>& account, std::string_view error);
void cloud_status_line(Painter& p, const std::optional<Account>& account, std::string_view error,
                       const std::function<void(RightToLeft&)>& buttons, TextureRef gradient);

// The account card's texts and quota bar.
struct AccountCard {
    std::string large;
    std::string small;
    double used_ratio = 0;  // u = used / max(quota, 1), at most 1
};
AccountCard account_card(const std::optional<Account>& account);
// The bar's filled fraction: none while u is 0, at least 1 % otherwise.
std::optional<double> quota_fill(double used_ratio);
// From 90 % the bar turns red.
bool quota_alert(double used_ratio);
// The avatar's letter: the name's first character upper-cased, "?" when empty.
std::string avatar_letter(std::string_view name);

// "%d.%m.%Y, %H:%M" of a Unix time in the local zone; empty when the time
// cannot be converted.
std::string remote_created_text(std::uint64_t unix_seconds);
// "{date} · {game or Video} · {size}".
std::string remote_meta_line(const RemoteClip& clip);

}  // namespace reelvane::ui
