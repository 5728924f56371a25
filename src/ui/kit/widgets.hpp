#pragma once
// The custom controls of the settings rows, the profile pages, the home page
// and the dialogs. Each lays itself out at the layout cursor, draws through
// the painter and reports the user's action; the caller owns the value.
// Hovering anything clickable shows the pointing hand.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/game_info.hpp"
#include "ui/kit/kit.hpp"
#include "ui/kit/painter.hpp"
#include "ui/kit/texture.hpp"

namespace reelvane::ui {

// A 44 x 24 switch that slides over 0.15 s; the caller flips its value on click.
Response toggle_switch(Painter& p, bool on, TextureRef gradient);

// Cells side by side; the index clicked this frame.
std::optional<std::size_t> segmented_choice(Painter& p, std::span<const std::string_view> options,
                                            std::optional<std::size_t> selected);

// The six corner codes and their labels, in picker order.
std::span<const std::pair<std::string_view, std::string_view>> corner_codes();
// Two rows of three cells; the code clicked this frame. `tooltips` names
// the cells in corner order; empty: the labels above.
std::optional<std::string> corner_picker(Painter& p, std::string_view salt, std::string_view current,
                                         TextureRef gradient, std::span<const std::string_view> tooltips = {});
// Cell i of a picker whose 120 x 68 area is `grid`.
Rect corner_cell_rect(const Rect& grid, std::size_t i);

inline constexpr std::uint32_t kFpsPresets[] = {30, 60, 120, 165, 240};
struct FpsChoice {
    bool changed = false;
    std::uint32_t fps = 0;  // meaningful when changed
};
// The presets and "Eigene", with a number field (10–240) for one's own rate.
FpsChoice fps_slider(Painter& p, std::string_view salt, std::uint32_t current);

struct SliderResult {
    bool changed = false;
    std::uint32_t value = 0;  // meaningful when changed
    bool finished = false;    // the click or drag that caused it has ended
};
// A percentage slider (224 x 24). A step of 0 counts as 1; with
// maximum <= minimum the track stays empty and nothing changes.
SliderResult slider_widget(Painter& p, std::uint32_t value, std::uint32_t minimum, std::uint32_t maximum,
                           std::uint32_t step, TextureRef gradient);

struct DropdownOption {
    std::string id;
    std::string label;
};
// A combo box whose closed text is the current option's label (or the
// current id when none matches); the id chosen this frame.
std::optional<std::string> dropdown_widget(Painter& p, std::string_view salt, std::string_view current,
                                           std::span<const DropdownOption> options, float width);
// The open list: one selectable label per option.
std::optional<std::string> dropdown_options(std::string_view current, std::span<const DropdownOption> options);

// A live level bar, green through amber, red above 0.85.
void level_meter(Painter& p, const Rect& rect, float level, bool off);

// A circular gauge of up to 64 segments with a text in the middle.
void paint_progress_ring(Painter& p, ImVec2 centre, float radius, float percent, std::string_view text, Color inner);

// A row of the game-profile list: the game's icon (or the "sliders" box for
// the standard profile when no game is given), name, subtitle and a
// "läuft" mark; returns whether it was clicked.
bool profile_game_row(Painter& p, const GameInfo* game, std::string_view name, std::string_view subtitle,
                      bool selected, bool running);

// A 32 x 32 close button 12 points in from the top-right point.
bool modal_close_button(Painter& p, float top, float right, std::string_view salt);

// The page title in Bold 28 at its top-left corner; returns its rectangle.
Rect page_title_text(Painter& p, float x, float y, std::string_view text);

void separator_line(Painter& p);
void stat_tile(Painter& p, std::string_view title, std::string_view text);

}  // namespace reelvane::ui
