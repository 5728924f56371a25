// The in-memory BGRX → NV12 conversion against the BT.709 limited-range
// formula computed in doubles: pure colours to their codes, a busy picture to
// within one code, the wide (AVX2) columns and the narrow tail alike, and
// rows read at their stride.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "video/bgrx_nv12.hpp"

namespace reelvane::video {
namespace {

struct Picture {
    std::uint32_t width, height, stride;
    std::vector<std::uint8_t> bgrx;
    std::vector<std::uint8_t> luma, chroma;

    Picture(std::uint32_t w, std::uint32_t h, std::uint32_t padding = 0)
        : width(w), height(h), stride(w * 4 + padding), bgrx(std::size_t{h} * stride, 0xEE),
          luma(std::size_t{w} * h), chroma(std::size_t{w} * h / 2) {}
    std::uint8_t* px(std::uint32_t x, std::uint32_t y) { return &bgrx[std::size_t{y} * stride + std::size_t{x} * 4]; }
    void convert() { bgrx_to_nv12({bgrx.data(), width, height, stride}, {luma.data(), chroma.data(), width, width}); }
    int y_at(std::uint32_t x, std::uint32_t y) const { return luma[std::size_t{y} * width + x]; }
    int cb_at(std::uint32_t x, std::uint32_t y) const { return chroma[std::size_t{y / 2} * width + (x / 2) * 2]; }
    int cr_at(std::uint32_t x, std::uint32_t y) const { return chroma[std::size_t{y / 2} * width + (x / 2) * 2 + 1]; }
};

// The formula: luma of each pixel; chroma of the mean of each 2 × 2 block.
struct Exact {
    int y, cb, cr;
};
Exact exact(Picture& p, std::uint32_t x, std::uint32_t y) {
    const auto luma = [](double r, double g, double b) { return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0; };
    const std::uint8_t* q = p.px(x, y);
    const int code_y = static_cast<int>(std::lround(16 + 219 * luma(q[2], q[1], q[0])));
    double r = 0, g = 0, b = 0;
    for (std::uint32_t dy = 0; dy < 2; ++dy)
        for (std::uint32_t dx = 0; dx < 2; ++dx) {
            const std::uint8_t* s = p.px((x & ~1u) + dx, (y & ~1u) + dy);
            r += s[2] / 4.0;
            g += s[1] / 4.0;
            b += s[0] / 4.0;
        }
    const double l = luma(r, g, b);
    return {code_y, static_cast<int>(std::lround(128 + 224 * (b / 255.0 - l) / 1.8556)),
            static_cast<int>(std::lround(128 + 224 * (r / 255.0 - l) / 1.5748))};
}

TEST(BgrxToNv12, PureColoursGetTheirLimitedRangeCodes) {
    const struct {
        const char* name;
        std::uint8_t r, g, b;
        int y, cb, cr;
    } cases[] = {
        {"black", 0, 0, 0, 16, 128, 128},   {"white", 255, 255, 255, 235, 128, 128}, {"red", 255, 0, 0, 63, 102, 240},
        {"green", 0, 255, 0, 173, 42, 26}, {"blue", 0, 0, 255, 32, 240, 118},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p(36, 4);  // two wide blocks of 16 and a narrow tail of 4
        for (std::uint32_t y = 0; y < p.height; ++y)
            for (std::uint32_t x = 0; x < p.width; ++x) {
                std::uint8_t* q = p.px(x, y);
                q[0] = c.b, q[1] = c.g, q[2] = c.r, q[3] = 0x5A;  // the fourth byte is no alpha
            }
        p.convert();
        for (std::uint32_t x = 0; x < p.width; ++x) {
            ASSERT_EQ(p.y_at(x, 3), c.y) << "column " << x;
            ASSERT_EQ(p.cb_at(x, 3), c.cb) << "column " << x;
            ASSERT_EQ(p.cr_at(x, 3), c.cr) << "column " << x;
        }
    }
}

TEST(BgrxToNv12, ABusyPictureIsWithinOneCodeOfTheFormulaEverywhere) {
    // Rows padded past their pixels: the padding must never be read as a pixel.
    Picture p(50, 6, 24);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x)
            for (int i = 0; i < 4; ++i) {
                seed = seed * 1664525 + 1013904223;
                p.px(x, y)[i] = static_cast<std::uint8_t>(seed >> 24);
            }
    p.convert();
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const Exact e = exact(p, x, y);
            SCOPED_TRACE(fmt::format("pixel {},{}", x, y));
            ASSERT_LE(std::abs(p.y_at(x, y) - e.y), 1);
            ASSERT_LE(std::abs(p.cb_at(x, y) - e.cb), 1);
            ASSERT_LE(std::abs(p.cr_at(x, y) - e.cr), 1);
        }
}

TEST(BgrxToNv12, WideColumnsAndTheNarrowTailGiveTheSameCodes) {
    // Columns 16 … 29 (the tail past the one wide block of 16 pixels) repeat columns 0 … 13.
    Picture p(30, 2);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 14; ++x) {
            const std::uint8_t v[4] = {static_cast<std::uint8_t>(x * 13 + y * 7), static_cast<std::uint8_t>(200 - x * 9),
                                       static_cast<std::uint8_t>(x * x + 3 * y), 0};
            std::copy(v, v + 4, p.px(x, y));
            std::copy(v, v + 4, p.px(x + 16, y));
        }
    p.convert();
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 14; ++x) {
            SCOPED_TRACE(fmt::format("column {} against {}", x, x + 16));
            EXPECT_EQ(p.y_at(x, y), p.y_at(x + 16, y));
            EXPECT_EQ(p.cb_at(x, y), p.cb_at(x + 16, y));
            EXPECT_EQ(p.cr_at(x, y), p.cr_at(x + 16, y));
        }
}

TEST(BgrxToNv12, OnlyEvenSizesFit) {
    EXPECT_TRUE(bgrx_nv12_fits(1920, 1080));
    EXPECT_TRUE(bgrx_nv12_fits(2, 2));
    EXPECT_FALSE(bgrx_nv12_fits(1366, 767));
    EXPECT_FALSE(bgrx_nv12_fits(1365, 768));
    EXPECT_FALSE(bgrx_nv12_fits(0, 0));
}

}  // namespace
}  // namespace reelvane::video
