#pragma once
// Per-game overrides of seven recording settings, keyed by game id in
// Settings::profiles and laid over the settings while that game runs.

#include <cstdint>
#include <optional>
#include <string_view>

namespace reelvane {

struct Settings;

// Field order is also the order of the array form in the settings file.
struct GameProfile {
    std::uint32_t fps = 60;
    std::uint32_t quality = 15;
    std::uint32_t clip_seconds = 30;
    bool capture_game = false;
    bool audio_tracks = false;
    bool input_overlay = false;
    bool facecam = false;

    friend bool operator==(const GameProfile&, const GameProfile&) = default;
};

// The seven values of settings_default(), never the user's current ones.
GameProfile default_game_profile();

// The seven global values of s, as a new profile starts from them.
GameProfile profile_of_settings(const Settings& s);

// A copy of s with the profile of game_id laid over it, when s holds one for
// exactly that id (case-sensitive); else an unchanged copy. The copy keeps its
// profiles, so applying it twice changes nothing.
Settings settings_for_game(const Settings& s, std::optional<std::string_view> game_id);

}  // namespace reelvane
