#pragma once
// The colours of a player picture as the window shows them, read without GL:
// RGBA pixels as they are, YUV planes through their own matrix.

#include <cstdint>

#include "media/player_clock.hpp"

namespace reelvane::test {

struct PictureRgba {
    int r = -1, g = -1, b = -1, a = -1;
};

// The pixel at (x, y) of the picture as shown (width × height); for planes
// the nearest luma and chroma samples of that point. -1s outside.
PictureRgba picture_pixel(const PlayerFrame& frame, std::uint32_t x, std::uint32_t y);

}  // namespace reelvane::test
