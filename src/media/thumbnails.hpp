#pragma once
// A clip's thumbnail: a JPEG, 480 pixels wide, of its first picture at or
// after 1 s.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/errors.hpp"

namespace reelvane {

inline constexpr std::uint32_t kThumbnailWidth = 480;

// floor(480 × height / width) rounded down to even, at least 2; none for a
// picture without width or height.
std::optional<std::uint32_t> thumbnail_height(std::uint32_t width, std::uint32_t height);

// Writes the thumbnail of clip to target, replacing it only when the new
// one is complete. Blocking. Errors read "Vorschaubild: …".
Status snapshot_jpg(const std::filesystem::path& clip, const std::filesystem::path& target);

}  // namespace reelvane
