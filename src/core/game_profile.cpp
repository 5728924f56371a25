/*
 * Moves the seven recording values between Settings and GameProfile through the base class part,
 * so a profile laid over a copy leaves all other settings alone.
 */
#include "core/game_profile.hpp"

#include <algorithm>

#include "core/settings.hpp"

namespace reelvane {

GameProfile default_game_profile() { return profile_of_settings(settings_default()); }

GameProfile profile_of_settings(const Settings& s) { return static_cast<const GameProfile&>(s); }

void clamp_game_profile(GameProfile& p) {
    // Out-of-range values move to the nearest bound: 500 becomes 240, 5 becomes 10.
    p.fps = std::clamp<std::uint32_t>(p.fps, 10, 240);
    p.quality = std::clamp<std::uint32_t>(p.quality, 14, 30);
    p.clip_seconds = std::clamp<std::uint32_t>(p.clip_seconds, 10, 300);
}

Settings settings_for_game(const Settings& s, std::optional<std::string_view> game_id) {
    Settings out = clone_settings(s);
    if (!game_id) return out;
    const auto it = out.profiles.find(std::string(*game_id));
    if (it == out.profiles.end()) return out;
    // The source sits in out.profiles, which this base assignment does not touch.
    static_cast<GameProfile&>(out) = it->second;
    return out;
}

}  // namespace reelvane
