/*
 * Keeps the textures of game icons in a list guarded by one mutex and paints a game's icon from
 * it. Painting asks the cache first: a texture is drawn as an image, and without one the tile is
 * built from the game's colour and badge. An entry with a null texture records a failed attempt,
 * and its time decides when loading is tried again.
 */
#include "ui/kit/game_icon.hpp"

#include <algorithm>

#include "ui/kit/color.hpp"
#include "ui/kit/kit.hpp"
#include "ui/kit/style.hpp"

namespace reelvane::ui {

// The mutex stays locked through `load` and `make`, so neither may call back into this cache; in
// return, two threads missing on one id do not both load it.
std::optional<TextureRef> GameIconTextures::lookup(std::string_view game_id, Clock::time_point now, const Loader& load,
                                                   const TextureMaker& make) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.game_id == game_id; });
    if (it != entries_.end()) {
        if (it->texture) return it->texture->ref();
        const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - it->attempted);
        // The cast cuts to whole seconds: 29.9 s counts as 29 and still answers none, 30.0 s
        // retries.
        if (age.count() <= 29) return std::nullopt;
    }

    std::unique_ptr<OwnedTexture> texture;
    // Pixels of the wrong size count as a failed attempt, just like no pixels.
    if (auto pixels = load(game_id); pixels && pixels->size() == kGameIconBytes) {
        premultiply_rgba_linear(*pixels);
        texture = make({kGameIconSide, kGameIconSide, *pixels});
    }
    // Removes the expired failed entry, so an id has at most one.
    std::erase_if(entries_, [&](const Entry& e) { return e.game_id == game_id; });
    entries_.push_back({std::move(texture), std::string(game_id), now});
    const Entry& e = entries_.back();
    if (e.texture) return e.texture->ref();
    return std::nullopt;
}

void GameIconTextures::prune_failed() {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [](const Entry& e) { return !e.texture; });
}

void GameIconTextures::clear() {
    // Declared outside the locked block, so the textures are destroyed after the mutex is
    // released.
    std::vector<Entry> gone;
    {
        std::lock_guard lock(mutex_);
        gone.swap(entries_);
    }
}

std::size_t GameIconTextures::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void paint_game_icon(Painter& p, const Rect& rect, const GameIconFace& game, float badge_size,
                     const GameIconTextures::Loader& load, GameIconTextures::Clock::time_point now) {
    const float w = rect.width();
    if (auto texture = GAME_ICON_TEXTURES.lookup(game.id, now, load, make_kit_texture)) {
        p.image(*texture, rect, {0, 0}, {1, 1}, kWhite, corner_radius(0.22f * w));
        return;
    }
    const Color c = parse_hex_color(game.colour1);
    const Color d = color_lerp(c, kBlack, 0.55f);
    paint_shadow(p, rect.expand(2), 0.32f * w, color_alpha(c, 0.35f), 8);
    p.rect_filled(rect, corner_radius(0.3f * w), color_lerp(c, d, 0.45f));
    p.blurred_rect(rect.shrink(0.18f * w), corner_radius(0.2f * w), color_alpha(c, 0.35f), 0.4f * w);
    paint_text(p, rect.center(), kCenterCenter, font_id(badge_size, FontWeight::Black), kWhite, game.badge);
}

void paint_game_icon(Painter& p, const Rect& rect, const GameInfo& game, float badge_size) {
    paint_game_icon(p, rect, {game.id, game.badge, game.color1}, badge_size, load_cached_game_icon,
                    GameIconTextures::Clock::now());
}

}  // namespace reelvane::ui
