/*
 * Computes on the CPU the colour shown at one point, either straight from the RGBA buffer or by
 * sampling luma and chroma and applying the frame's matrix.
 */
#include "support/player_pictures.hpp"

#include <algorithm>
#include <cmath>

namespace reelvane::test {

PictureRgba picture_pixel(const PlayerFrame& f, std::uint32_t x, std::uint32_t y) {
    if (x >= f.width || y >= f.height) return {};
    if (!f.planes) {
        if (f.pixels.size() != std::size_t(f.width) * f.height) return {};
        // Read as bytes in memory order, so red is the first byte of each pixel.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(f.pixels.data() + std::size_t(y) * f.width + x);
        return {bytes[0], bytes[1], bytes[2], bytes[3]};
    }
    const PlayerPlanes& p = *f.planes;
    // The sample whose area holds the centre of the shown pixel.
    const auto at = [](std::uint32_t i, std::uint32_t shown, std::uint32_t samples) {
        // With 4 shown pixels over 2 samples, pixel 1 gives 1.5 * 2 / 4 = 0.75, sample 0, and
        // pixel 2 gives 1.25, sample 1.
        return std::min<std::size_t>(static_cast<std::size_t>((i + 0.5) * samples / shown), samples - 1);
    };
    const double luma = p.luma[at(y, f.height, p.height) * p.luma_stride + at(x, f.width, p.width)];
    const std::uint8_t* pair = p.chroma + at(y, f.height, p.chroma_height) * p.chroma_stride + 2 * at(x, f.width, p.chroma_width);
    // The constant 1.0 makes the matrix's fourth column an offset.
    const double yuv[4] = {luma / 255.0, pair[0] / 255.0, pair[1] / 255.0, 1.0};
    int rgb[3] = {};
    for (std::size_t row = 0; row < 3; ++row) {
        double v = 0;
        for (std::size_t k = 0; k < 4; ++k) v += p.to_rgb[row][k] * yuv[k];
        rgb[row] = static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    }
    return {rgb[0], rgb[1], rgb[2], 255};
}

}  // namespace reelvane::test
