#pragma once
// The user's settings: one record, its defaults and the one place where its
// values are validated (normalize_settings). Every reader works on its own
// copy (a snapshot of the live settings) and may rely on the ranges stated here.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/game_profile.hpp"

namespace reelvane {

// The recording values a game profile may override (fps, quality,
// clip_seconds, capture_game, audio_tracks, input_overlay, facecam) are the
// GameProfile part; the settings file keeps its own order of all keys.
struct Settings : GameProfile {
    std::string server_url;                 // own cloud server; normalised to an http(s) address
    std::string token;                      // access token, plain in memory only
    bool buffer_on = true;
    bool only_in_game = true;
    std::uint32_t bitrate = 25;             // 5..100; stored only, nothing derives from it
    std::string engine = "ffmpeg";          // "native" or "ffmpeg"; stored only
    bool mic = false;
    std::string audio_output;               // empty = the system's default device
    std::string audio_input;                // empty = the system's default device
    std::uint32_t out_volume = 100;         // percent, at most 200
    std::uint32_t mic_volume = 100;         // percent, at most 200
    std::uint32_t mic_denoise = 2;          // 0, 1 or 2
    bool stretch = true;
    bool sound = true;
    bool overlay = true;
    std::string overlay_pos = "tr";         // a corner code
    std::string sound_name = "pling";       // a save sound id or "custom"
    std::uint32_t sound_volume = 70;        // percent, at most 100; 0 = silent
    std::string sound_file;                 // name of the last imported sound, shown only
    std::string save_dir;                   // empty = the default clip folder
    std::string hotkey_clip = "F8";
    std::string hotkey_toggle;              // empty = none
    std::string hotkey_temp = "Shift+F8";
    bool autostart = false;
    bool start_minimized = true;
    std::string monitor;
    std::string cam_device;
    std::string cam_pos = "br";             // a corner code
    std::uint32_t cam_size = 2;             // 1..3
    std::string cam_shape = "round";        // "round" or "circle"
    std::string input_pos = "bl";           // a corner code
    std::uint32_t input_style = 1;          // 1..3
    std::uint32_t cam_style = 1;            // 1..3
    std::uint32_t max_height = 0;           // 0, 720, 1080 or 1440; 0 = no limit
    bool auto_quality = true;
    bool buffer_ram = false;
    std::string auto_key;                   // hardware the automatic quality was chosen for
    std::map<std::string, GameProfile> profiles;  // by game id, in byte order

    // Not a setting: the stored, sealed token when it could not be opened at
    // load time (locked keyring). A save writes it back unchanged while
    // `token` stays empty; setting a token replaces it. To drop a stored token
    // for good, clear this as well.
    std::string token_sealed;

    friend bool operator==(const Settings&, const Settings&) = default;
};

inline constexpr std::array<std::string_view, 6> kCornerCodes = {"tl", "tc", "tr", "bl", "bc", "br"};

struct SoundChoice {
    std::string_view id;
    std::string_view label;
};
inline constexpr std::array<SoundChoice, 5> kSaveSounds = {{
    {"pling", "Pling"},
    {"ping", "Ping"},
    {"chime", "Glocke"},
    {"click", "Klick"},
    {"pop", "Pop"},
}};
inline constexpr std::string_view kCustomSoundName = "custom";

bool is_corner_code(std::string_view code);
bool is_save_sound_id(std::string_view id);

Settings settings_default();
Settings normalize_settings(Settings s);
Settings clone_settings(const Settings& s);

}  // namespace reelvane
