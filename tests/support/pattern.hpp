#pragma once
// The colour patterns that the test window (tests/tools/pattern_window.cpp)
// paints, so that a test can say which colour every captured pixel must have.
// Header only: the tool includes it without the test library.

#include <cstdint>
#include <optional>
#include <string_view>

namespace reelvane::test {

enum class Pattern {
    solid,       // one colour everywhere
    asymmetric,  // every pixel tells its position: a shift, flip or wrong stride shows
    moving       // the solid colour with a bar that moves with every frame
};

inline std::optional<Pattern> parse_pattern(std::string_view name) {
    if (name == "static" || name == "solid") return Pattern::solid;
    if (name == "asymmetric") return Pattern::asymmetric;
    if (name == "moving") return Pattern::moving;
    return std::nullopt;
}

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kDefaultSolid{0x33, 0x66, 0xCC};
inline constexpr Rgb kBarColour{0xF0, 0xE0, 0x10};

// The colour of pixel (x, y) of a width × height window in frame `frame`.
inline Rgb pattern_pixel(Pattern p, std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y,
                         std::uint64_t frame = 0, Rgb solid = kDefaultSolid) {
    switch (p) {
        case Pattern::solid: return solid;
        case Pattern::asymmetric: {
            const std::uint8_t quadrant = static_cast<std::uint8_t>((x < width / 2 ? 0x40 : 0) | (y < height / 2 ? 0x80 : 0));
            return {static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(y & 0xFF),
                    static_cast<std::uint8_t>(quadrant | 0x15)};
        }
        case Pattern::moving: {
            const std::uint32_t bar = width / 8 == 0 ? 1 : width / 8;
            const std::uint32_t start = static_cast<std::uint32_t>((frame * 16) % (width == 0 ? 1 : width));
            const std::uint32_t offset = (x + width - start) % (width == 0 ? 1 : width);
            return offset < bar ? kBarColour : solid;
        }
    }
    return solid;
}

}  // namespace reelvane::test
