#pragma once
// The clip library page ("Deine Clips"): the feature row with the hero clip
// and two summary cards, the game chips with the sort menu and the selection
// switch, the selection bar and the clip cards grouped by day. Drawn each
// frame from a ClipLibraryView; every action is an intent the app carries
// out after the frame.
//
// The router draws the page heading with header_actions on its right and
// then calls clips_page below it.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/clip_info.hpp"
#include "core/game_info.hpp"
#include "ui/kit/painter.hpp"
#include "ui/kit/texture.hpp"
#include "ui/pages/clip_library_view.hpp"
#include "ui/state/intents.hpp"

namespace reelvane::ui {

class UiApp;

inline constexpr std::string_view kClipsPageTitle = "Deine Clips";
// "{} Clips · {} lokal": the number of clips and their summed size.
std::string clips_page_subtitle(const UiApp& app);

// "Clip speichern", "Video teilen" and the search field, left to right from
// the layout cursor, 10 apart (shared with the home page), and their width.
void header_actions(Painter& p, std::string_view hotkey, const ClipLibraryView& view, Intents& intents);
void header_actions(Painter& p, std::string_view hotkey, UiApp& app);
float header_actions_width(Painter& p, std::string_view hotkey);

// Everything of the page below its heading, laid out at the width.
void clips_page_body(const ClipLibraryView& view, float width, Intents& intents);
void clips_page_body(UiApp& app, float width);

// Where the body's rows land when it starts at `top` (points): the feature
// row, the chips, the selection bar in selection mode, then the first
// group's heading and its grid.
struct ClipsBodyRows {
    float feature_top = 0;
    float chips_top = 0;
    float selection_top = 0;  // meaningful in selection mode
    float grid_top = 0;       // the first group's first row of cards
};
ClipsBodyRows clips_body_rows(float top, bool select_mode);

// The chip row with the sort menu and the selection switch on its right.
void game_filter_chips(Painter& p, const ClipLibraryView& view, float width, Intents& intents);
void group_heading(Painter& p, std::string_view label, std::size_t count);

// The selection switch and the sort menu, side by side at the layout cursor.
void library_toolbar_controls(Painter& p, TextureRef gradient, std::uint32_t& sort, bool& select_mode,
                              std::set<std::string>& selected);
// The sort menu alone: the closed text is the current label (empty for an
// unknown value); true when another order was chosen.
bool sort_menu(Painter& p, std::uint32_t& sort);

// The library's visible clips (filter, search, sort) as indices into the clips.
std::vector<std::size_t> visible_clip_indices(const ClipLibraryView& view);
std::vector<std::size_t> visible_clip_indices(const UiApp& app);

// "Alle sichtbaren": the visible clips join the selection, or leave it when
// all of them are in it already.
SetClipsSelected select_all_visible(const ClipLibraryView& view);
// The question before the selection is deleted; none without a selected clip.
std::optional<AskDeleteClips> delete_selected_question(const ClipLibraryView& view);

// The art where a clip has no thumbnail (also used by the clip page, the
// dialogs and the shared-links page).
void paint_clip_placeholder(Painter& p, const Rect& rect, const GameInfo& game, float radius, bool large);

}  // namespace reelvane::ui
