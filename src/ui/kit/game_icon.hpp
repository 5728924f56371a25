#pragma once
// GAME_ICON_TEXTURES: the textures of the game icons cached on disk, one
// entry per game id. A failed attempt is remembered for 30 s, so a missing
// icon file is not read every frame. The textures belong to the window's
// OpenGL context: the cache is emptied when that context goes away.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_info.hpp"
#include "games/icons.hpp"
#include "ui/kit/painter.hpp"
#include "ui/kit/texture.hpp"

namespace reelvane::ui {

class GameIconTextures {
public:
    using Clock = std::chrono::steady_clock;
    // The game's 64 x 64 straight-alpha RGBA icon, or none.
    using Loader = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view game_id)>;

    // The loaded texture of the game, or none (draw the fallback tile). Makes
    // a new attempt when there is no entry or the failed one is 30 whole
    // seconds old.
    std::optional<TextureRef> lookup(std::string_view game_id, Clock::time_point now, const Loader& load,
                                     const TextureMaker& make);

    // Drops the failed entries, so they are tried again (icons on disk changed).
    void prune_failed();
    // Drops every entry and its texture (the window's context is going away).
    void clear();
    std::size_t size() const;

private:
    struct Entry {
        std::unique_ptr<OwnedTexture> texture;  // null: the attempt failed
        std::string game_id;
        Clock::time_point attempted;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Process-wide; never destroyed.
inline GameIconTextures& GAME_ICON_TEXTURES = *new GameIconTextures;

// What the icon shows of a game.
struct GameIconFace {
    std::string_view id;
    std::string_view badge;    // two or three letters
    std::string_view colour1;  // "#rrggbb"
};

// The game's cached icon with corner radius 0.22 w, or (until it loads, and
// for 30 s after a failed attempt) a tile in its colour with the badge.
void paint_game_icon(Painter& p, const Rect& rect, const GameIconFace& game, float badge_size,
                     const GameIconTextures::Loader& load, GameIconTextures::Clock::time_point now);
// The same for a game of the catalogue, from the icon cache on disk.
void paint_game_icon(Painter& p, const Rect& rect, const GameInfo& game, float badge_size);

}  // namespace reelvane::ui
