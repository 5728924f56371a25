#pragma once
// Decoding the images the window shows: the program logo (a PNG compiled
// into the program) and the clips' JPEG thumbnails. Thumbnail files are
// outside input: a file too large, or whose header claims too many pixels,
// counts as undecodable before anything is allocated for its pixels.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/errors.hpp"

namespace reelvane::ui {

// Straight (unmultiplied) alpha, rows of width * 4 bytes back to back.
struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

inline constexpr std::size_t kMaxImageFileBytes = std::size_t{32} << 20;
inline constexpr std::uint32_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{64} << 20;

// The longest side a thumbnail is decoded at.
inline constexpr std::int32_t kThumbnailMaxSide = 640;

// The size an image of w x h is decoded at so that neither side exceeds
// max_side: unchanged when it already fits, else each side scaled by
// max_side / max(w, h) (single precision) and truncated, at least 1.
std::pair<std::uint32_t, std::uint32_t> scaled_size(std::uint32_t w, std::uint32_t h, std::int32_t max_side);

// A JPEG or PNG (by its signature) at scaled_size, area-averaged.
Result<DecodedImage> decode_image_scaled(std::span<const std::uint8_t> bytes, std::int32_t max_side);
Result<DecodedImage> decode_image_file_scaled(const std::filesystem::path& path, std::int32_t max_side);

// The embedded logo; none when it is missing or does not decode.
std::optional<DecodedImage> decode_app_icon(std::int32_t max_side);

// Premultiplied pixels (sRGB channels over linear alpha, as the window's
// textures hold them) back to straight 8-bit sRGB RGBA for the window
// manager's icon: each channel divided by the alpha where it is not zero,
// the alpha as |a| * 255 to the nearest integer, clamped.
std::vector<std::uint8_t> straight_rgba_from_premultiplied(std::span<const std::uint8_t> premultiplied);

}  // namespace reelvane::ui
