#pragma once
// What the clip library's page, cards and menu draw from: the clips and
// their games, the library's filter, sort and selection, and the textures
// and the time of the frame. Built from the app once per frame; the pages
// read it and say what they want done as intents.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clip_info.hpp"
#include "core/game_info.hpp"
#include "core/settings.hpp"
#include "ui/kit/texture.hpp"
#include "ui/kit/thumbnail_cache.hpp"
#include "ui/state/intents_clips.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

// The game record of every game id of the clips, looked up once for the frame.
using ClipGames = std::map<std::string, GameInfo, std::less<>>;
ClipGames clip_games_of(const UiApp& app, std::span<const ClipInfo> clips);
GameInfo game_of(const ClipGames& games, std::string_view game_id);
GameInfo clip_game(const ClipGames& games, const ClipInfo& clip);
// The clip's game name, or its game's display name when it has none.
std::string clip_game_name(const ClipGames& games, const ClipInfo& clip);

struct ClipLibraryView {
    const std::vector<ClipInfo>& clips;
    const ClipGames& games;
    const std::set<std::string>& selected;
    const std::optional<std::string>& game_filter;
    const std::string& search;
    std::uint32_t sort = 0;
    bool select_mode = false;
    bool focus_search = false;  // the search field takes the focus this frame
    const Settings& settings;
    const std::optional<Account>& account;
    const std::optional<ClipContextMenu>& context_menu;
    TextureRef grad;
    // The cache loads a thumbnail the first time it is asked for it.
    ThumbnailCache* thumbnails = nullptr;
    UiClock::time_point now;
};
// The view of the app's library; `games` must outlive it.
ClipLibraryView clip_library_view(const UiApp& app, const ClipGames& games);

// The clip's thumbnail texture once the cache has loaded it.
std::optional<TextureRef> clip_thumbnail(ThumbnailCache* thumbnails, const ClipInfo& clip, UiClock::time_point now);

// Appends what a page of the clip area asks for to the frame's list.
void add_intent(Intents& intents, ClipsIntent intent);

// "„{title}“ wirklich löschen? Die Datei wird entfernt."
std::string delete_question(std::string_view title);
// "Löschen" of one clip (its menu, the clip view): the question before it goes.
AskDeleteClips ask_delete_clip(const ClipInfo& clip);

}  // namespace reelvane::ui
