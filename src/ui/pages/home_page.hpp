#pragma once
// The home page ("Aufnahme"): the replay buffer's state with the detected
// game, how to save a clip, the setting chips, the big save button, the
// buffer switch, four status tiles, the last recording error and the grid
// of the user's games. It keeps no state: everything is read from the
// UiApp each frame, every change goes through it.
//
// The router calls home_page (ui/pages/pages.hpp). The texts and figures below
// are the page's rules apart from the toolkit.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clip_info.hpp"
#include "core/game_info.hpp"
#include "core/recorder_status.hpp"
#include "core/settings.hpp"
#include "ui/kit/painter.hpp"
#include "ui/kit/texture.hpp"
#include "ui/state/intents.hpp"

namespace reelvane::ui {

inline constexpr std::string_view kHomeTitle = "Aufnahme";
inline constexpr std::string_view kHomeSubtitle = "Reelvane erkennt dein Spiel automatisch und puffert im Hintergrund.";
inline constexpr float kHeroHeight = 250;
inline constexpr float kStatusRowHeight = 78;
inline constexpr float kGameRowHeight = 62;

// The state line of the hero card.
std::string_view buffer_state_text(bool running, bool buffer_on);

// The four tiles' values: PUFFER, QUALITÄT, ENCODER, STATUS.
struct HomeTile {
    std::string_view label;
    std::string value;
};
std::array<HomeTile, 4> home_tiles(const RecorderStatus& status, bool game_detected);
// The piece of the label after its last " → " (all of it without one); "–" when empty.
std::string resolution_part(std::string_view resolution_label);
// Up to the first " · ", without "NVIDIA ", "AMD " and "Intel "; "–" when empty.
std::string encoder_short_name(std::string_view engine_label);

// The chips' texts, in order, each under its condition.
std::vector<std::string> home_chips(const Settings& settings);
// "Ctrl" written as "Strg".
std::string german_hotkey(std::string_view hotkey);

// The chips from x_start, 8 apart, each `widths[i]` wide; the first whose
// right edge would pass `limit` and all after it are left out. The left
// edges of those kept.
std::vector<float> chip_lefts(float x_start, float limit, std::span<const float> widths);

// The hero card's figures, from its rectangle.
struct HeroLayout {
    Rect card;
    ImVec2 state_dot;
    ImVec2 state_text;
    Rect icon;
    ImVec2 name;
    ImVec2 subline;
    float hotkey_line_y = 0;
    float hotkey_left = 0;
    float chips_top = 0;
    float chips_bottom = 0;
    float chips_left = 0;
    float chips_limit = 0;  // x1 − 240
    ImVec2 save_centre;     // (x1 − 120, y0 + 108)
    Rect save_area;         // 140 × 140 around it
    ImVec2 switch_label;
    Rect switch_rect;       // 44 × 24
};
HeroLayout hero_layout(const Rect& card);

// The vertical order of the page from the top of its drawing area: the
// heading, the hero card, the status row; the rest flows.
struct HomeLayout {
    Rect hero;
    Rect status_row;
    std::array<Rect, 4> tiles;
};
inline constexpr float kPageHeadingHeight = 39.5f;  // Bold 28 title over the Regular 13.5 subtitle
HomeLayout home_layout(float x0, float top, float width);

// The games of the grid: every game with clips, installed or detected, in
// list order; the detected game appended when it is missing; then the
// detected game first, more clips first, by lower-case name.
std::vector<std::pair<GameInfo, std::uint64_t>> home_games(std::span<const GameInfo> games,
                                                           std::span<const ClipInfo> clips,
                                                           std::span<const std::string> installed_ids,
                                                           const std::optional<GameInfo>& current);
// "{} Spiele · installiert oder mit Clips".
std::string games_header_count(std::size_t n);

struct GamesGrid {
    std::size_t columns = 1;  // max(floor((W + 12) / 212), 1)
    float tile_width = 0;     // (W − (n − 1) · 12) / n
};
GamesGrid games_grid(float width);
// "● Läuft gerade" for the detected game, "{} Clip{} ansehen" with clips,
// else "Installiert".
std::string game_tile_subline(std::uint64_t clips, bool detected);

// What the page shows: the settings, the recorder's state, the detected
// game with its entry for the hero card, and the games and clips of the grid.
struct HomeView {
    const Settings& settings;
    const RecorderStatus& status;
    const std::optional<GameInfo>& current_game;
    GameInfo hero_game;  // the detected game's entry, else default_hero_game()
    std::span<const GameInfo> games;
    std::span<const ClipInfo> clips;
    std::span<const std::string> installed_game_ids;
    TextureRef grad;
};
void home_page(const HomeView& view, float width, Intents& intents);

class UiApp;
// The grid of home_games at the layout cursor: rows of up to n tiles, 62
// high; a tile with clips asks for the library filtered to its game. True
// when a tile was clicked (the page draws nothing after it).
bool home_games_grid(const HomeView& view, float width, Intents& intents);
// The grid from the app's fields, the intents left in app.intents.
void home_games_grid(UiApp& app, float width);

// The default hero game: no id and name, badge "?", #7c5cff and #3de0ff.
GameInfo default_hero_game();

}  // namespace reelvane::ui
