/*
 * Gathers what the clip pages draw from into one view per frame, and holds the small helpers they
 * share for games, thumbnails and intents. The map of games is built first, the view then refers
 * to it, and the look-ups by clip go through that map.
 */
#include "ui/pages/clip_library_view.hpp"

#include <fmt/format.h>

namespace reelvane::ui {

ClipGames clip_games_of(const UiApp& app, std::span<const ClipInfo> clips) {
    ClipGames games;
    // The check comes before the look-up because emplace would evaluate find_game even for an id
    // already present: three clips of two games cost two look-ups.
    for (const ClipInfo& c : clips)
        if (!games.contains(c.game_id)) games.emplace(c.game_id, find_game(app.games, c.game_id, app.services()));
    return games;
}

// An id outside the map still gets a record, from find_game with an empty game list.
GameInfo game_of(const ClipGames& games, std::string_view game_id) {
    const auto it = games.find(game_id);
    return it != games.end() ? it->second : find_game({}, game_id, {});
}

GameInfo clip_game(const ClipGames& games, const ClipInfo& clip) { return game_of(games, clip.game_id); }

std::string clip_game_name(const ClipGames& games, const ClipInfo& clip) {
    return clip.game.empty() ? clip_game(games, clip).name : clip.game;
}

ClipLibraryView clip_library_view(const UiApp& app, const ClipGames& games) {
    // The clips, selection, filter and search are references into the app, while the sort, the
    // flags and the time are copies taken now.
    return ClipLibraryView{.clips = app.clips,
                           .games = games,
                           .selected = app.library_page.selected,
                           .game_filter = app.library_page.game_filter,
                           .search = app.library_page.search,
                           .sort = app.library_page.sort,
                           .select_mode = app.library_page.select_mode,
                           .focus_search = app.library_page.search_focus,
                           .settings = app.settings,
                           .account = app.account,
                           .context_menu = app.library_page.context_menu,
                           .grad = app.grad_texture(),
                           .thumbnails = app.thumbnails.get(),
                           .now = app.now()};
}

std::optional<TextureRef> clip_thumbnail(ThumbnailCache* thumbnails, const ClipInfo& clip, UiClock::time_point now) {
    if (!clip.thumbnail || !thumbnails) return std::nullopt;
    return thumbnail_cache_get(*thumbnails, *clip.thumbnail, now);
}

void add_intent(Intents& intents, ClipsIntent intent) {
    // Names the alternative outright, so that no conversion has to pick one.
    intents.emplace_back(std::in_place_type<ClipsIntent>, std::move(intent));
}

std::string delete_question(std::string_view title) {
    return fmt::format("„{}“ wirklich löschen? Die Datei wird entfernt.", title);
}

AskDeleteClips ask_delete_clip(const ClipInfo& clip) {
    return AskDeleteClips{{"Wirklich löschen?", delete_question(clip.title), {clip.path}, false}};
}

}  // namespace reelvane::ui
