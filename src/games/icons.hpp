#pragma once
// Game icons as 64 x 64 RGBA files in "game-icons" of the data folder, one
// raw file per game id (16384 bytes, rows top first, straight alpha, no
// header), so the window never has to open an executable. An icon comes from
// the game's executable (PE resources) or else from its window.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/folders.hpp"
#include "platform/x_windows.hpp"

namespace reelvane {

inline constexpr int kGameIconSide = 64;
inline constexpr std::size_t kGameIconBytes = kGameIconSide * kGameIconSide * 4;

// The cache folder (created on demand) and the file of one game id.
PathResult game_icon_dir();
std::string game_icon_file_name(std::string_view id);  // "s:terraria" -> "s_terraria.rgba"
PathResult game_icon_cache_file(std::string_view id);
// Present only when the file holds exactly 16384 bytes.
std::optional<std::vector<std::uint8_t>> load_cached_game_icon(std::string_view id);

// Two 64 x 64 renderings of an icon, bytes blue, green, red, unused, one on
// black and one on white, give the colour and the coverage of each pixel.
// None when nothing was drawn at all.
std::optional<std::vector<std::uint8_t>> rebuild_alpha(std::span<const std::uint8_t> on_black,
                                                       std::span<const std::uint8_t> on_white);

// Renders an icon of any size into the 64 x 64 tile (scaled) and rebuilds
// its alpha from the two renderings.
std::optional<std::vector<std::uint8_t>> icon_to_rgba(const platform::RgbaPixels& icon);

// Fills the cache for one game when it has no icon yet: from the executable
// when given, else from the window of pid (0 = none). Nothing is reported.
void extract_game_icon(std::string_view id, const std::optional<std::filesystem::path>& exe, std::uint32_t pid);

// Writes one finished icon under the cache name (through a unique temporary
// file, so readers never see half of it).
bool store_game_icon(std::string_view id, std::span<const std::uint8_t> rgba);

}  // namespace reelvane
