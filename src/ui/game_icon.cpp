/*
 * Caches one entry per game id: a premultiplied texture, or an empty one marking a failed attempt
 * that holds off the next load. One mutex guards the list, and lookup keeps it locked while
 * loading and making the texture.
 */
#include "ui/game_icon.hpp"

#include <algorithm>

#include "ui/color.hpp"

namespace reelvane::ui {

std::optional<TextureRef> GameIconTextures::lookup(std::string_view game_id, Clock::time_point now, const Loader& load,
                                                   const TextureMaker& make) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.game_id == game_id; });
    if (it != entries_.end()) {
        if (it->texture) return it->texture->ref();
        const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - it->attempted);
        // Whole seconds count: 29.9 s truncates to 29 and still waits, 30 s loads again.
        if (age.count() <= 29) return std::nullopt;
    }

    std::unique_ptr<OwnedTexture> texture;
    if (auto pixels = load(game_id); pixels && pixels->size() == std::size_t(kGameIconSide) * kGameIconSide * 4) {
        premultiply_rgba_linear(*pixels);
        texture = make({kGameIconSide, kGameIconSide, *pixels});
    }
    // The old failed entry goes first, so an id appears once and its waiting time restarts.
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
    std::vector<Entry> gone;
    {
        // Only the swap is locked; the textures die with gone, after the lock is released.
        std::lock_guard lock(mutex_);
        gone.swap(entries_);
    }
}

std::size_t GameIconTextures::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace reelvane::ui
