/*
 * Pins the kit's colour arithmetic to exact bytes, so a change in rounding or colour space shows
 * up as a failed comparison. Colours are stored premultiplied, with the multiplication done in
 * linear light and the result encoded back to sRGB. The same sample colour runs through the
 * single-colour helper and the image helper, which ties the two paths to one formula. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/recording_painter.hpp"
#include "ui/kit/color.hpp"

namespace reelvane::ui {

namespace {

// Worked case: n = 5 is a linear opacity of 5/255 = 0.0196, whose sRGB encoding is about 0.150,
// and 0.150 * 255 rounds to 38. The alpha byte stays at n; r, g and b hold the encoded value.
TEST(WhiteVeil, StoresTheSrgbEncodingOfItsLinearOpacity) {
    const struct { int n, s; } kCases[] = {{0, 0},   {5, 38},  {7, 46},   {10, 56},  {12, 61},  {15, 69},  {17, 73}, {20, 79},
                                           {25, 88}, {30, 96}, {35, 104}, {45, 117}, {51, 124}, {89, 159}, {255, 255}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(white_veil(std::uint8_t(c.n)), premultiplied(std::uint8_t(c.s), std::uint8_t(c.s), std::uint8_t(c.s), std::uint8_t(c.n)));
    }
}

TEST(ColorWithOpacity, IsPremultipliedInLinearLight) {
    EXPECT_EQ(from_rgba_unmultiplied(0x07, 0x07, 0x0c, 153), premultiplied(4, 4, 7, 153));
    // 0.45 * 255 = 114.75 becomes alpha 114. Red 176 then gives 122, where a plain byte product
    // 176 * 114 / 255 would give 79.
    EXPECT_EQ(color_alpha(rgb(0xb0, 0x4e, 0xff), 0.45f), premultiplied(122, 52, 178, 114));
    // A colour's own alpha is not read: its r, g, b are taken as unmultiplied.
    EXPECT_EQ(color_alpha(premultiplied(0xb0, 0x4e, 0xff, 10), 0.45f), premultiplied(122, 52, 178, 114));
}

TEST(ColorAlpha, TruncatesTheAlphaByte) {
    const Color c = rgb(0xff, 0x3d, 0x5a);
    // 0.999 * 255 = 254.7; rounding would give 255 and make the colour opaque.
    EXPECT_EQ(color_alpha(c, 0.999f).a, 254);
    EXPECT_EQ(color_alpha(c, 0.0f), kTransparent);
    EXPECT_EQ(color_alpha(c, 1.0f), c);
    EXPECT_EQ(color_alpha(c, 7.0f), c);
    EXPECT_EQ(color_alpha(c, -1.0f), kTransparent);
    // NaN compares false with everything, so it can slip through a clamp, and converting it to an
    // integer is undefined.
    EXPECT_EQ(color_alpha(c, std::nanf("")), kTransparent);
}

TEST(ColorLerp, BlendsStoredBytesAndAlpha) {
    const Color a = rgb(0x3d, 0xdc, 0x97), b = rgb(0xff, 0xc8, 0x3c);
    EXPECT_EQ(color_lerp(a, b, 0.0f), a);
    EXPECT_EQ(color_lerp(a, b, 1.0f), b);
    EXPECT_EQ(color_lerp(a, b, 0.6f), rgb(177, 208, 96));  // round(61 + 194*.6), round(220 - 20*.6), round(151 - 91*.6)
    // a's own alpha is ignored; towards transparent black the result fades out.
    EXPECT_EQ(color_lerp(premultiplied(10, 10, 10, 0), kBlack, 0.0f), rgb(10, 10, 10));
    EXPECT_EQ(color_lerp(a, kTransparent, 1.0f), kTransparent);
    // Each byte goes from 255 towards 0, so 127.5 rounds to 128; the blended bytes are then
    // premultiplied with the blended alpha.
    EXPECT_EQ(color_lerp(kWhite, kTransparent, 0.5f), from_rgba_unmultiplied(128, 128, 128, 128));
    // Out-of-range factors clamp every byte.
    EXPECT_EQ(color_lerp(kBlack, kWhite, 3.0f), kWhite);
}

TEST(ParseHexColor, ReadsPairsOnCharacterBoundaries) {
    // A pair that is missing or unreadable becomes 128 by itself while its neighbours are still
    // read. The escaped texts are split into two literals because a \x escape would swallow the
    // hex digits that follow.
    const struct { const char* name; std::string_view text; Color want; } kCases[] = {
        {"one hash", "#7c5cff", rgb(0x7c, 0x5c, 0xff)},
        {"two hashes", "##7c5cff", rgb(0x7c, 0x5c, 0xff)},
        {"no hash", "7c5cff", rgb(0x7c, 0x5c, 0xff)},
        {"upper case", "#7C5CFF", rgb(0x7c, 0x5c, 0xff)},
        {"three digits: incomplete pair counts as missing", "#7c5", rgb(0x7c, 128, 128)},
        {"empty", "", rgb(128, 128, 128)},
        {"only hashes", "###", rgb(128, 128, 128)},
        {"plus in a pair", "#+f+f+f", rgb(15, 15, 15)},
        {"lone plus is no number", "#++ffff", rgb(128, 0xff, 0xff)},
        {"minus is no digit", "#-fffff", rgb(128, 0xff, 0xff)},
        {"not hexadecimal", "#zz00gg", rgb(128, 0, 128)},
        {"a two-byte character is one pair", "#\xc3\xa4" "1122", rgb(128, 0x11, 0x22)},
        {"a three-byte character splits two pairs", "#\xe2\x82\xac" "123", rgb(128, 128, 0x23)},
        {"longer text: the rest is ignored", "#102030405060", rgb(0x10, 0x20, 0x30)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_hex_color(c.text), c.want);
    }
}

TEST(PremultiplyImage, UsesLinearLightLikeColoursWithOpacity) {
    // Three pixels: translucent colour, white with zero alpha, which must lose its colour, and an
    // opaque one, which must not change.
    std::vector<std::uint8_t> px = {0xb0, 0x4e, 0xff, 114, 255, 255, 255, 0, 10, 20, 30, 255};
    premultiply_rgba_linear(px);
    EXPECT_EQ(std::vector<std::uint8_t>(px.begin(), px.begin() + 4), (std::vector<std::uint8_t>{122, 52, 178, 114}));
    EXPECT_EQ(std::vector<std::uint8_t>(px.begin() + 4, px.begin() + 8), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(px.begin() + 8, px.end()), (std::vector<std::uint8_t>{10, 20, 30, 255}));
}

}  // namespace
}  // namespace reelvane::ui
