#pragma once
// The game-profiles page: "Standard" and every game with a profile at the
// left, a search that creates a profile for a further game, and the editor
// of the selected profile at the right. The page draws from a view and asks
// for its changes, which the app carries out after the frame in this order:
// the edits as they came (the delete request last), then the new selection.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_info.hpp"
#include "core/settings.hpp"
#include "ui/kit/painter.hpp"
#include "ui/kit/texture.hpp"
#include "ui/state/intents.hpp"

namespace reelvane::ui {

class UiApp;
struct ProfilesPageState;

// The games that may get a new profile, in list order: those without a
// profile whose lower-cased name contains the query or whose lower-cased id
// is the query; for an empty query the installed and the detected game.
// The query is lower-cased already.
std::vector<GameInfo> profile_search_filter(std::span<const GameInfo> games, const Settings& settings,
                                            std::string_view query, std::span<const std::string> installed_ids,
                                            std::optional<std::string_view> detected_id);

// The filter's games in the list's order: detected, installed, the rest,
// each by lower-cased name (a stable sort).
std::vector<GameInfo> profile_candidates(std::span<const GameInfo> games, const Settings& settings,
                                         std::string_view search_text, std::span<const std::string> installed_ids,
                                         std::optional<std::string_view> detected_id);

inline constexpr std::size_t kMaxCandidateRows = 8;

// The line under the rows when there are more candidates than rows; none otherwise.
std::optional<std::string> more_candidates_text(std::size_t candidates);
// The line in place of the rows when there is no candidate.
std::string_view no_candidates_text(std::string_view query);
std::string_view candidate_subtitle(std::string_view game_id, std::optional<std::string_view> detected_id,
                                    std::span<const std::string> installed_ids);

// The "läuft" marks: Standard's while the recorder runs a game without a
// profile or none at all, a game's while it runs that game.
bool standard_row_running(const Settings& settings, std::optional<std::string_view> detected_id, bool recording);
bool profile_row_running(std::string_view game_id, std::optional<std::string_view> detected_id, bool recording);

// The summary of the global values ("60 FPS · Monitor · 1 Tonspur") and
// the Standard row's subtitle built on it.
std::string global_profile_summary(const Settings& settings);
std::string standard_row_subtitle(const Settings& settings);

// The name a profile is listed and edited under: the game's display name,
// else its id.
std::string profile_display_name(std::span<const GameInfo> games, std::string_view game_id);
// The editor card's title for the selection (none: Standard).
std::string profile_editor_title(std::span<const GameInfo> games, const std::optional<std::string>& selected);

// What the page shows: the settings with their profiles, the games, the
// detected game and whether the recorder runs.
struct ProfilesView {
    const Settings& settings;
    std::span<const GameInfo> games;
    std::span<const std::string> installed_game_ids;
    std::optional<std::string_view> detected;
    bool recording = false;
    TextureRef grad;
};
// The page's frame at exactly the width, drawn through the painter; its
// search text and the selection live in `state`.
void draw_profiles_page(const ProfilesView& view, ProfilesPageState& state, Painter& p, float width, Intents& intents);
// The same from the app's fields, the intents left in app.intents.
void draw_profiles_page(UiApp& app, Painter& p, float width);

}  // namespace reelvane::ui
