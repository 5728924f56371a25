#pragma once
// The seven recording settings a game may override. Settings holds one as
// its own values; Settings::profiles holds one per game id, laid over the
// settings while that game runs.

#include <cstdint>
#include <optional>
#include <string_view>

namespace reelvane {

struct Settings;

// The defaults are those of the settings.
struct GameProfile {
    std::uint32_t fps = 60;           // 10..240
    std::uint32_t quality = 15;       // 14..30, lower is better
    std::uint32_t clip_seconds = 30;  // 10..300
    bool capture_game = false;
    bool audio_tracks = false;
    bool input_overlay = false;
    bool facecam = false;

    friend bool operator==(const GameProfile&, const GameProfile&) = default;
};

// Calls f(name, field) for every field in declared order: the member names
// of a profile in the settings file, and the order of its array form.
template <class Profile, class F>
void visit_game_profile(Profile& p, F&& f) {
    f("fps", p.fps);
    f("quality", p.quality);
    f("clip_seconds", p.clip_seconds);
    f("capture_game", p.capture_game);
    f("audio_tracks", p.audio_tracks);
    f("input_overlay", p.input_overlay);
    f("facecam", p.facecam);
}

// The seven values of settings_default(), never the user's current ones.
GameProfile default_game_profile();

// The seven global values of s, as a new profile starts from them.
GameProfile profile_of_settings(const Settings& s);

// Frame rate, quality and clip length into their ranges; the switches stay.
void clamp_game_profile(GameProfile& p);

// A copy of s with the profile of game_id laid over it, when s holds one for
// exactly that id (case-sensitive); else an unchanged copy. The copy keeps its
// profiles, so applying it twice changes nothing.
Settings settings_for_game(const Settings& s, std::optional<std::string_view> game_id);

}  // namespace reelvane
