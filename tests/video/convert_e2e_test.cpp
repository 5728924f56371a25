// The converter on Mesa's llvmpipe under the harness's Xvfb: its NV12 against
// the CPU reference of the same formulas, the colours of the BT.709 matrix on
// both engines, the crop of a shrunk source, and the pool when the encoder
// holds every picture.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "support/pattern.hpp"
#include "support/temp_dir.hpp"
#include "video/convert.hpp"
#include "video/convert_reference.hpp"
#include "video/gpu.hpp"
#include "video/gpu_session_test.hpp"
#include "video/monitors.hpp"

namespace reelvane::video {
namespace {

using test::Nv12Image;
using test::RgbImage;

// A picture as the capture hands it out, from bytes the test owns.
struct OwnedFrame {
    // The frame's data pointer leads into this vector's heap buffer. Moving the struct keeps that
    // buffer and so the pointer; a copy's frame would still point into the original's bytes. The
    // struct must outlive every use of its frame.
    std::vector<std::uint8_t> bytes;
    CapturedFrame frame;
};

// Asks colour_at for the colour of each pixel and stores it in the byte order blue, green, red,
// filler. Taking the position lets the same builder serve patterns and solid pictures.
OwnedFrame bgrx_frame(std::uint32_t width, std::uint32_t height, auto colour_at, std::uint64_t sequence = 1) {
    OwnedFrame f;
    const std::uint32_t stride = width * 4 + 64;  // a row pitch wider than the row, as shared memory may have
    // The fill also covers the 64 spare bytes at each row's end. A converter that read into them,
    // or took the row pitch to be width * 4, would pick up light grey or slanted rows and differ
    // from the reference.
    f.bytes.assign(std::size_t{stride} * height, 0xEE);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const test::Rgb c = colour_at(x, y);
            std::uint8_t* p = &f.bytes[std::size_t{y} * stride + std::size_t{x} * 4];
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            p[3] = 0x5A;  // not alpha: must not matter
        }
    // Set after the bytes are allocated, as the frame keeps a bare pointer to them.
    f.frame = CapturedFrame{f.bytes.data(), width, height, stride, sequence, nullptr};
    return f;
}

// The pattern is computed for the given width and height, so a 400×300 frame is not a larger cut
// of the 320×240 one but a different picture.
OwnedFrame pattern_frame(std::uint32_t width, std::uint32_t height, std::uint64_t sequence = 1) {
    return bgrx_frame(width, height,
                      [&](std::uint32_t x, std::uint32_t y) {
                          return test::pattern_pixel(test::Pattern::asymmetric, width, height, x, y);
                      },
                      sequence);
}

// Copies the two planes out row by row without their pitch padding, so that they compare index by
// index with a reference. A 64×48 picture gives 64 * 48 = 3072 luma samples and 24 rows of 64
// interleaved Cb and Cr samples, 1536 in all. The plane pointers are used within the callback
// alone.
Nv12Image read_nv12(const ConvertedFrame& frame) {
    Nv12Image out;
    auto done = frame->read([&](const Nv12Planes& p) {
        out.width = static_cast<int>(p.width);
        out.height = static_cast<int>(p.height);
        for (std::uint32_t j = 0; j < p.height; ++j)
            for (std::uint32_t i = 0; i < p.width; ++i) out.y.push_back(p.luma[std::size_t{j} * p.luma_pitch + i]);
        // Chroma has half the rows, and one Cb, Cr pair for two pixels of width. Halving and
        // doubling the width keeps whole pairs: 65 pixels would give 64 samples.
        for (std::uint32_t j = 0; j < p.height / 2; ++j)
            for (std::uint32_t i = 0; i < (p.width / 2) * 2; ++i)
                out.uv.push_back(p.chroma[std::size_t{j} * p.chroma_pitch + i]);
    });
    EXPECT_TRUE(done.has_value()) << done.error();
    return out;
}

struct Difference {
    // The largest difference between two samples, also counting those within the tolerance.
    int max = 0;
    std::size_t count = 0;  // samples off by more than the tolerance
    std::string first;
};

Difference compare(const Nv12Image& got, const Nv12Image& want, int tolerance) {
    Difference d;
    if (got.y.size() != want.y.size() || got.uv.size() != want.uv.size()) {
        d.max = 999;
        d.first = fmt::format("size {}×{} instead of {}×{}", got.width, got.height, want.width, want.height);
        return d;
    }
    // Both planes add to the same result, so count and max cover luma and chroma together. Luma
    // goes first, so the text names a chroma sample only if no luma sample was off.
    const auto check = [&](const std::vector<int>& g, const std::vector<int>& w, const char* plane, int row_len) {
        for (std::size_t i = 0; i < g.size(); ++i) {
            const int diff = std::abs(g[i] - w[i]);
            d.max = std::max(d.max, diff);
            // The order of the two conditions matters: count grows only past the tolerance, and
            // its old value is 0 just once, for the sample that gets described. With a tolerance
            // of 2, a difference of 2 is ignored and one of 3 counts. In the CbCr plane an even
            // column is Cb, an odd one Cr.
            if (diff > tolerance && d.count++ == 0)
                d.first = fmt::format("{} at ({}, {}): {} instead of {}", plane, i % row_len, i / row_len, g[i], w[i]);
        }
    };
    check(got.y, want.y, "Y", want.width);
    check(got.uv, want.uv, "CbCr", (want.width / 2) * 2);
    return d;
}

class XvfbConverter : public test::XvfbGpuTest {
protected:
    // The environment belongs to the whole process. Clearing the variable here, even after an
    // ASSERT has left the test early, keeps the next test's converter from starting with
    // libswscale.
    void TearDown() override { unsetenv("TW_CONV_VP"); }

    // The shaders for every frame, as on a real GPU (llvmpipe would send
    // frames without an overlay to libswscale).
    std::unique_ptr<GpuConverter> converter(std::uint32_t width, std::uint32_t height,
                                            ConverterOptions options = {.shaders_on_cpu_rasteriser = true}) {
        // A failure is reported but does not end the test, and the caller gets a null pointer.
        // That is why the tests check the result with ASSERT_TRUE before they use it.
        auto c = GpuConverter::create(gpu_, width, height, 60, false, log_, options);
        EXPECT_TRUE(c.has_value()) << c.error();
        return c ? std::move(*c) : nullptr;
    }

    // Two layers come back from the converter: an error, or a success that may hold no picture
    // because the pool is used up. This helper takes both as a test failure, so a test that
    // expects an empty pool has to call the converter itself.
    ConvertedFrame convert(GpuConverter& c, const CapturedFrame& frame, const OverlayInput* overlay = nullptr) {
        auto r = c.convert(frame, overlay, log_);
        EXPECT_TRUE(r.has_value()) << r.error();
        EXPECT_TRUE(r && r->has_value()) << "no free picture";
        return r && *r ? std::move(**r) : ConvertedFrame{};
    }

};

TEST_F(XvfbConverter, SameSizeKeepsTheTopLeftOriginAndMatchesTheReference) {
    auto c = converter(320, 240);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->mode(), ConverterMode::own_shaders);
    const auto src = pattern_frame(320, 240);
    // The reference starts from the very bytes the converter gets, with the same row pitch, so the
    // two can differ only in the conversion.
    const RgbImage img = test::image_from_bgrx(src.bytes, 320, 240, static_cast<int>(src.frame.stride));
    const auto want = test::nv12_of(320, 240, [&](double u, double v) { return test::bilinear(img, u, v); });
    const auto got = read_nv12(convert(*c, src.frame));
    const auto d = compare(got, want, 2);
    EXPECT_EQ(d.count, 0u) << d.first;
    // The first rows are the top of the picture: a flip would put row 239 there.
    EXPECT_EQ(got.y[0], want.y[0]);
    // Proves that the check above can fail: index 239 * 320 is the first sample of the last row,
    // and if the pattern had the same code there, a flipped picture would pass it.
    EXPECT_NE(want.y[0], want.y[239 * 320]);

    // The messages are matched word for word, so a change to the converter's log text has to be
    // made here too.
    const std::string log = test::read_text(log_);
    EXPECT_NE(log.find("Umrechnung: 6 NV12-Bilder 320×240 auf der GPU, eigener Shader (BT.709)"), std::string::npos) << log;
    // llvmpipe has no render node, so no VA-API surfaces.
    EXPECT_NE(log.find("Umrechnung: NV12 als VA-API-Oberfläche nicht möglich, ohne weiter"), std::string::npos) << log;
}

TEST_F(XvfbConverter, AShrunkSourceIsCroppedToItsContentNotSqueezed) {
    auto c = converter(320, 240);
    ASSERT_TRUE(c);
    // The larger picture has to come first, so that the source texture is already bigger than the
    // next picture needs.
    const auto large = pattern_frame(400, 300, 1);
    auto first = convert(*c, large.frame);
    first.release();
    // The source texture keeps its larger size; only its top-left 320×240 is valid now.
    const auto small = pattern_frame(320, 240, 2);
    // Built from the small picture alone. If the whole 400 wide texture were sampled, output
    // column 160 would show source column 200 instead of 160, and the right and bottom edges would
    // show remains of the first picture.
    const RgbImage img = test::image_from_bgrx(small.bytes, 320, 240, static_cast<int>(small.frame.stride));
    const auto want = test::nv12_of(320, 240, [&](double u, double v) { return test::bilinear(img, u, v); });
    const auto d = compare(read_nv12(convert(*c, small.frame)), want, 2);
    EXPECT_EQ(d.count, 0u) << d.first;
}

// The two filtered paths render into an 8-bit intermediate picture and then
// sharpen it; the reference does the same.
struct ScaledCase {
    // Becomes the end of the test's name, for which GoogleTest accepts letters, digits and
    // underscores, and which must be unique in the suite.
    const char* name;
    std::uint32_t src_width, src_height;
    // Chooses the reference's filter only. The converter picks its own from the sizes, so this has
    // to agree with plan_frame: Lanczos if just the width differs, Catmull-Rom if the height does.
    bool lanczos;
};

class XvfbScaledConversion : public XvfbConverter, public ::testing::WithParamInterface<ScaledCase> {};

TEST_P(XvfbScaledConversion, MatchesTheReferenceOfFilterThenSharpening) {
    const auto& p = GetParam();
    auto c = converter(1920, 1080);
    ASSERT_TRUE(c);
    const auto src = pattern_frame(p.src_width, p.src_height);
    const RgbImage img = test::image_from_bgrx(src.bytes, static_cast<int>(p.src_width), static_cast<int>(p.src_height),
                                               static_cast<int>(src.frame.stride));
    // Rounded to 8 bits at the output size before the sharpening reads it. Sharpening unrounded
    // values would leave out an error that the converter's intermediate picture has.
    const RgbImage filtered = test::rendered_8bit(1920, 1080, [&](double u, double v) {
        return p.lanczos ? test::lanczos3(img, u, v) : test::catmull_rom(img, u, v);
    });
    // The steps 1/1920 and 1/1080 are one output pixel, the distance to the neighbours that
    // sharpening looks at. 0.8 is the strength used when no other is set, so the test holds for
    // that default.
    const auto want = test::nv12_of(1920, 1080, [&](double u, double v) {
        return test::sharpened(filtered, u, v, 1.0 / 1920, 1.0 / 1080, 0.8);
    });
    const auto d = compare(read_nv12(convert(*c, src.frame)), want, 2);
    EXPECT_EQ(d.count, 0u) << d.first << " (largest difference " << d.max << ")";
}

INSTANTIATE_TEST_SUITE_P(Paths, XvfbScaledConversion,
                         ::testing::Values(ScaledCase{"catmull_rom_2560x1440", 2560, 1440, false},
                                           ScaledCase{"lanczos_2560x1080", 2560, 1080, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ColourCase {
    const char* name;
    test::Rgb rgb;
    // The expected 8-bit codes in limited range: luma from 16 to 235, chroma from 16 to 240 around
    // a neutral 128.
    int y, cb, cr;
};
// Red by BT.709: Y is 16 + 219 * 0.2126 = 62.6, so 63; Cb is 128 - 224 * 0.2126 / 1.8556 = 102.3,
// so 102; Cr is 128 + 224 * 0.5 = 240. A later test takes white as kColours[1], so the order
// matters.
constexpr ColourCase kColours[] = {
    {"red", {255, 0, 0}, 63, 102, 240},
    {"white", {255, 255, 255}, 235, 128, 128},
    {"black", {0, 0, 0}, 16, 128, 128},
};

void expect_solid(const Nv12Image& got, const ColourCase& c) {
    SCOPED_TRACE(c.name);
    // An empty plane has to stop here, because the extremes below are dereferenced.
    ASSERT_FALSE(got.y.empty());
    // The smallest and the largest code are enough: if both lie within 1 of the expected one, so
    // does everything between them.
    const auto [ymin, ymax] = std::minmax_element(got.y.begin(), got.y.end());
    EXPECT_LE(std::abs(*ymin - c.y), 1);
    EXPECT_LE(std::abs(*ymax - c.y), 1);
    // Steps over whole pairs, Cb first. ASSERT ends the check at the first wrong pair, which
    // avoids a message for each pair of a wrong picture.
    for (std::size_t i = 0; i < got.uv.size(); i += 2) {
        ASSERT_LE(std::abs(got.uv[i] - c.cb), 1) << "Cb " << got.uv[i] << " at " << i / 2;
        ASSERT_LE(std::abs(got.uv[i + 1] - c.cr), 1) << "Cr " << got.uv[i + 1] << " at " << i / 2;
    }
}

TEST_F(XvfbConverter, PureColoursHaveTheirBt709LimitedRangeCodesOnBothEngines) {
    // The shaders have to go first: once set, the variable stays set until TearDown.
    for (const bool sws : {false, true}) {
        SCOPED_TRACE(sws ? "libswscale" : "shaders");
        if (sws) setenv("TW_CONV_VP", "1", 1);
        auto c = converter(64, 48);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->mode(), sws ? ConverterMode::video_processor : ConverterMode::own_shaders);
        for (const auto& colour : kColours) {
            const auto src = bgrx_frame(64, 48, [&](std::uint32_t, std::uint32_t) { return colour.rgb; });
            auto frame = convert(*c, src.frame);
            expect_solid(read_nv12(frame), colour);
            frame.release();
        }
    }
    const std::string log = test::read_text(log_);
    // With this engine libswscale runs even when the size does not change, hence the 64×48 ->
    // 64×48 line.
    EXPECT_NE(log.find("Umrechnung: 6 NV12-Bilder 64×48 im Arbeitsspeicher, libswscale (BT.709)"), std::string::npos) << log;
    EXPECT_NE(log.find("Umrechnung: libswscale 64×48 -> 64×48"), std::string::npos) << log;
}

TEST_F(XvfbConverter, EveryPictureHeldByTheEncoderGivesNoPictureAndKeepsTheSearchStart) {
    auto c = converter(64, 48);
    ASSERT_TRUE(c);
    const auto src = pattern_frame(64, 48);
    std::vector<ConvertedFrame> held;
    // Holding the frames in the vector keeps their pictures out of the pool, so after pool_size()
    // conversions none is free.
    for (std::uint32_t i = 0; i < c->pool_size(); ++i) held.push_back(convert(*c, src.frame));
    const std::size_t start = c->next_index();
    // Goes past the fixture's helper, which would count a missing picture as a failure. A full
    // pool is no error: the outer result has a value, the inner one is empty.
    auto none = c->convert(src.frame, nullptr, log_);
    ASSERT_TRUE(none.has_value()) << none.error();
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(c->next_index(), start);

    // The encoder gives one back: exactly that one is drawn into next.
    const Nv12Picture* given_back = held[2].operator->();
    // The pointer had to be taken before this, while the frame still held its picture.
    held[2].release();
    auto next = convert(*c, src.frame);
    EXPECT_EQ(next.operator->(), given_back);
    // The search goes on behind the entry just used: the pool was handed out in order, so held[2]
    // is entry 2 and the next start is 3.
    EXPECT_EQ(c->next_index(), 3u);
}

}  // namespace
}  // namespace reelvane::video

namespace reelvane::video {
namespace {

OwnedFrame solid_frame(std::uint32_t w, std::uint32_t h, test::Rgb c) {
    return bgrx_frame(w, h, [&](std::uint32_t, std::uint32_t) { return c; });
}

TEST_F(XvfbConverter, OnTheCpuRasteriserPlainFramesAreConvertedInMemoryAndOverlayFramesByTheShaders) {
    // The empty options replace the fixture's default, which would force the shaders for all
    // frames.
    auto c = converter(64, 48, {});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->mode(), ConverterMode::in_memory_unless_overlay);
    const std::string setup = test::read_text(log_);
    EXPECT_NE(setup.find("Umrechnung: 6 NV12-Bilder 64×48 im Arbeitsspeicher, eigene BT.709-Umrechnung der CPU, libswscale zum "
                         "Skalieren, eigener Shader für Einblendungen (CPU-Rasterisierer)"),
              std::string::npos)
        << setup;

    // The same size: the shaders' maths in memory, to the code.
    const auto src = pattern_frame(64, 48);
    const RgbImage img = test::image_from_bgrx(src.bytes, 64, 48, static_cast<int>(src.frame.stride));
    const auto want = test::nv12_of(64, 48, [&](double u, double v) { return test::bilinear(img, u, v); });
    const auto d = compare(read_nv12(convert(*c, src.frame)), want, 1);
    EXPECT_EQ(d.count, 0u) << d.first;
    // Has to be checked before the 80×60 picture below, whose conversion writes such a line to the
    // log.
    EXPECT_EQ(test::read_text(log_).find("Umrechnung: libswscale"), std::string::npos) << "no scaler for an unscaled picture";
    // Another size is scaled by libswscale.
    expect_solid(read_nv12(convert(*c, solid_frame(80, 60, {255, 255, 255}).frame)), kColours[1]);
    EXPECT_NE(test::read_text(log_).find("Umrechnung: libswscale 80×60 -> 64×48"), std::string::npos);

    const auto white = solid_frame(64, 48, {255, 255, 255});
    // Two premultiplied tiles: opaque white over the top-left quarter of a
    // black picture, half-transparent black over the bottom-right quarter of
    // a white one. Only the shaders composite them.
    std::vector<std::uint8_t> atlas(8 * 4 * 4);
    // i counts bytes, i / 4 pixels, and the remainder by 8 is the column. Pixel 11 lies in column
    // 3 of the second row and so in the left, white half.
    for (std::size_t i = 0; i < atlas.size(); i += 4) {
        const bool left = (i / 4) % 8 < 4;
        atlas[i] = atlas[i + 1] = atlas[i + 2] = left ? 255 : 0;
        atlas[i + 3] = left ? 255 : 128;
    }
    OverlayInput overlay;
    // Eight by four pixels with a pitch of 32 bytes, 8 * 4, so the atlas rows have no padding.
    overlay.atlas = OverlayAtlas{atlas.data(), 8, 4, 32, 1};
    // Each tile samples one point inside its half of the atlas, away from
    // the other half that bilinear filtering would blend in.
    const std::array<float, 16> tiles = {0, 0, 0.5F, 0.5F, 0.125F, 0.5F, 0, 0,  // d0, s0: the left half
                                         0.5F, 0.5F, 0.5F, 0.5F, 0.875F, 0.5F, 0, 0};
    std::copy(tiles.begin(), tiles.end(), overlay.blocks.begin());
    const auto black = solid_frame(64, 48, {0, 0, 0});
    // Each background hides one of the tiles, black on black or white on white, so each picture
    // tests the other tile alone.
    const auto on_black = read_nv12(convert(*c, black.frame, &overlay));
    const auto on_white = read_nv12(convert(*c, white.frame, &overlay));
    // Premultiplied blending adds the tile's colour to the background times one minus alpha: 0 + 1
    // * 127 / 255 = 0.498 in all three channels, which gives a luma of about 16 + 219 * 0.498 =
    // 125.
    const int half_black_on_white = test::y_code({128 / 255.0 * 0 + 127 / 255.0, 127 / 255.0, 127 / 255.0});
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // Half of 64×48 is 32×24, so the tiles end on whole pixels and no blended edge needs
            // allowing for: (31, 23) is inside the first tile, (32, 23) is not.
            const bool top_left = x < 32 && y < 24;
            const bool bottom_right = x >= 32 && y >= 24;
            ASSERT_NEAR(on_black.y[static_cast<std::size_t>(y) * 64 + x], top_left ? 235 : 16, 1) << x << "," << y;
            ASSERT_NEAR(on_white.y[static_cast<std::size_t>(y) * 64 + x], bottom_right ? half_black_on_white : 235, 1)
                << x << "," << y;
        }
}

}  // namespace
}  // namespace reelvane::video
