#include "core/game_profile.hpp"

#include "core/settings.hpp"

namespace reelvane {

GameProfile default_game_profile() {
    const Settings d = settings_default();
    return GameProfile{
        .fps = d.fps,
        .quality = d.quality,
        .clip_seconds = d.clip_seconds,
        .capture_game = d.capture_game,
        .audio_tracks = d.audio_tracks,
        .input_overlay = d.input_overlay,
        .facecam = d.facecam,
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
