#include "core/game_profile.hpp"

#include "core/settings.hpp"

namespace reelvane {

GameProfile default_game_profile() { return profile_of_settings(settings_default()); }

GameProfile profile_of_settings(const Settings& s) {
    return GameProfile{
        .fps = s.fps,
        .quality = s.quality,
        .clip_seconds = s.clip_seconds,
        .capture_game = s.capture_game,
        .audio_tracks = s.audio_tracks,
        .input_overlay = s.input_overlay,
        .facecam = s.facecam,
    };
}

Settings settings_for_game(const Settings& s, std::optional<std::string_view> game_id) {
    Settings out = clone_settings(s);
    if (!game_id) return out;
    const auto it = out.profiles.find(std::string(*game_id));
    if (it == out.profiles.end()) return out;
    const GameProfile& p = it->second;
    out.fps = p.fps;
    out.quality = p.quality;
    out.clip_seconds = p.clip_seconds;
    out.capture_game = p.capture_game;
    out.audio_tracks = p.audio_tracks;
    out.input_overlay = p.input_overlay;
    out.facecam = p.facecam;
    return out;
}

}  // namespace reelvane
