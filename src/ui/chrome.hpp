#pragma once
// The main window's chrome: the background, the custom title bar with the
// status pill and the window buttons, the side navigation with the game
// list, the cloud card and the update card, the invisible resize border,
// the content area the page router draws into, and the full-screen clip
// view. Everything is drawn anew each frame from the UiApp; the figures
// below are the layout rules, kept apart so they can be checked alone.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clip_info.hpp"
#include "core/game_info.hpp"
#include "core/update_info.hpp"
#include "desktop/cloud.hpp"
#include "ui/kit/color.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/painter.hpp"
#include "ui/state/shell_frame.hpp"
#include "ui/kit/texture.hpp"

namespace reelvane::ui {

class UiApp;

inline constexpr float kTitleBarHeight = 46;
inline constexpr float kNavWidth = 240;
inline constexpr float kNavRowHeight = 38;
inline constexpr float kNavRowStep = 41;

struct ChromeGeometry {
    Rect title_bar;
    Rect nav;
    Rect content;
    std::array<Rect, 3> window_buttons;  // "min", "max", "x"
    float first_row_y = 0;               // the "Clips" item
    float game_list_y = 0;               // the first game row
    float settings_row_y = 0;            // "Einstellungen"
    Rect cloud_card;
    std::optional<Rect> update_card;     // only while an update is pending
    std::size_t game_rows = 0;           // game rows that fit
};
ChromeGeometry chrome_geometry(const Rect& root, bool update_pending);

// Game rows that fit between the list's top and the bottom cards.
std::size_t game_rows_fitting(float bottom, float list_top, bool update_pending);

// The clips' games, most clips first; equal counts keep the order in which
// their first clips appear. Clips without a game id are left out.
struct GameGroup {
    std::string id;
    std::size_t count = 0;
    bool operator==(const GameGroup&) const = default;
};
std::vector<GameGroup> game_groups(std::span<const ClipInfo> clips);

// A count as a navigation badge: empty for 0.
std::string nav_badge(std::size_t count);

// The title bar's status pill.
struct StatusPill {
    std::string first;         // game name, or the only text
    FontId first_font;
    Color first_color;
    std::string second;        // " · Puffer …" after a game, else empty
    FontId second_font;
    Color second_color;
    bool glow = false;         // a game is detected and the recorder runs
    Color border;
    std::optional<Color> game_colour;
    bool live = false;         // the red dot of a running recorder
};
StatusPill status_pill(const std::optional<GameInfo>& game, bool running, std::uint32_t clip_seconds);
// The pill's rectangle around the horizontal centre c and the middle m.
Rect pill_rect(float c, float m, float first_width, float second_width);

// The cloud card's gauge and detail.
struct CloudCardText {
    float percent = 0;
    std::string gauge;
    std::string detail;
};
CloudCardText cloud_card_text(const std::optional<Account>& account);

// The resize zones over the window's border, in their stacking order
// (later ones lie above earlier ones).
struct ResizeZone {
    Rect rect;
    ResizeDirection direction;
};
std::array<ResizeZone, 8> resize_zones(const Rect& root);
// The topmost zone under the point; none off the border.
std::optional<std::size_t> resize_zone_at(const Rect& root, ImVec2 point);

// One navigation row at y (advanced by 41): the icon or the game's tile,
// the label, the badge or the live dot; whether it was clicked.
bool nav_item(Painter& p, float left, float right, TextureRef gradient, float& y, std::optional<std::string_view> icon,
              const GameInfo* game, std::string_view label, std::string_view badge, bool active, bool live_dot);

// The title bar's painting (no interaction).
void paint_title_bar(Painter& p, const ChromeGeometry& g, std::optional<TextureRef> logo, const StatusPill& pill);
void paint_cloud_card(Painter& p, const Rect& card, const CloudCardText& text, bool hovered);
void paint_update_card(Painter& p, const Rect& card, const UpdateInfo& update, TextureRef gradient, bool hovered,
                       bool held);

}  // namespace reelvane::ui
