#pragma once
// The page of shared links ("Geteilt"): the account card with its quota,
// then the clips on the user's server, each with "Kopieren", "Öffnen" and
// the bin. It keeps nothing between frames; it draws from a view built
// from the app each frame and says what its clicks ask for as intents.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "core/game_info.hpp"
#include "desktop/cloud.hpp"
#include "ui/kit/texture.hpp"
#include "ui/state/intents.hpp"

namespace reelvane::ui {

// The game record of each game name the server's clips carry.
using RemoteGames = std::map<std::string, GameInfo, std::less<>>;

struct SharedLinksView {
    // None while the list is loading; the error when it could not be had.
    const std::optional<Result<std::vector<RemoteClip>>>& remote;
    const RemoteGames& games;
    const std::optional<Account>& account;
    TextureRef grad;
};

// Appends what the page or the share panel asks for to the frame's list.
void add_intent(Intents& intents, SharedLinksIntent intent);

// Draws the page at exactly the given width (points).
void shared_links_page(const SharedLinksView& v, float width, Intents& intents);

}  // namespace reelvane::ui
