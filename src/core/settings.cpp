#include "core/settings.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace reelvane {
namespace {

std::uint32_t clamp_u32(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) { return std::clamp(v, lo, hi); }

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Trimmed, without trailing slashes, and with a scheme. A scheme is only
// "http://" or "https://" in any letter case; everything else is taken as a
// host and gets "https://".
std::string normalize_server_url(std::string_view raw) {
    std::string url = trim_white_space(raw);
    while (!url.empty() && url.back() == '/') url.pop_back();
    if (url.empty()) return url;
    if (starts_with_no_case(url, "http://") || starts_with_no_case(url, "https://")) return url;
    return "https://" + url;
}

std::uint32_t step_1_to_3(std::uint32_t v) { return v == 0 ? 1 : std::min<std::uint32_t>(v, 3); }

}  // namespace

bool is_corner_code(std::string_view code) {
    return std::find(kCornerCodes.begin(), kCornerCodes.end(), code) != kCornerCodes.end();
}

bool is_save_sound_id(std::string_view id) {
    return std::any_of(kSaveSounds.begin(), kSaveSounds.end(), [&](const SoundChoice& c) { return c.id == id; });
}

Settings settings_default() { return Settings{}; }

Settings clone_settings(const Settings& s) { return s; }

Settings normalize_settings(Settings s) {
    s.server_url = normalize_server_url(s.server_url);
    s.token = trim_white_space(s.token);
    clamp_game_profile(s);
    for (auto& [id, profile] : s.profiles) clamp_game_profile(profile);
    s.bitrate = clamp_u32(s.bitrate, 5, 100);
    if (s.max_height != 0 && s.max_height != 720 && s.max_height != 1080 && s.max_height != 1440) s.max_height = 0;
    if (s.engine != "native") s.engine = "ffmpeg";
    if (!is_corner_code(s.cam_pos)) s.cam_pos = "br";
    // "br" like cam_pos, although the default is "bl".
    if (!is_corner_code(s.input_pos)) s.input_pos = "br";
    s.cam_size = step_1_to_3(s.cam_size);
    s.input_style = step_1_to_3(s.input_style);
    s.cam_style = step_1_to_3(s.cam_style);
    if (s.cam_shape != "circle") s.cam_shape = "round";
    if (!is_corner_code(s.overlay_pos)) s.overlay_pos = "tr";
    if (s.sound_name != kCustomSoundName && !is_save_sound_id(s.sound_name)) s.sound_name = "pling";
    s.sound_volume = std::min<std::uint32_t>(s.sound_volume, 100);
    s.out_volume = std::min<std::uint32_t>(s.out_volume, 200);
    s.mic_volume = std::min<std::uint32_t>(s.mic_volume, 200);
    s.mic_denoise = std::min<std::uint32_t>(s.mic_denoise, 2);
    s.save_dir = trim_white_space(s.save_dir);
    s.hotkey_clip = trim_white_space(s.hotkey_clip);
    s.hotkey_toggle = trim_white_space(s.hotkey_toggle);
    s.hotkey_temp = trim_white_space(s.hotkey_temp);
    return s;
}

}  // namespace reelvane
