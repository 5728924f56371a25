// Image decoding on files that ImageMagick made: the decoded size, the
// colours and their places, alpha, and files that must not decode (cut
// short, not an image, headers that claim a huge picture) without the
// process allocating for them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <fstream>

#include "support/media_tools.hpp"
#include "support/temp_dir.hpp"
#include "ui/kit/color.hpp"
#include "ui/kit/images.hpp"

namespace reelvane::ui {
namespace {

namespace fs = std::filesystem;

struct Rgba {
    int r, g, b, a;
};

// Rows are stored top to bottom without padding, four bytes per pixel. At width 640, pixel (80,
// 45) starts at (45 * 640 + 80) * 4 = 115520. There is no bounds check, so x and y must lie inside
// the image.
Rgba pixel(const DecodedImage& img, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t(y) * img.width + x) * 4;
    return {img.rgba[i], img.rgba[i + 1], img.rgba[i + 2], img.rgba[i + 3]};
}

void expect_near(Rgba got, Rgba want, int tolerance, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_NEAR(got.r, want.r, tolerance);
    EXPECT_NEAR(got.g, want.g, tolerance);
    EXPECT_NEAR(got.b, want.b, tolerance);
    EXPECT_NEAR(got.a, want.a, tolerance);
}

// Binary mode keeps the bytes as they are; a file that cannot be opened gives an empty string.
std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bitwise CRC-32 in its reflected form, the checksum PNG chunks carry. Empty input gives 0.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char c : bytes) {
        crc ^= c;
        // 0 - (crc & 1) is all ones if the low bit is set and 0 otherwise, so the polynomial is
        // mixed in without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Overwrites bytes in place, highest first, and does not grow the string, so at + bytes must fit.
// With bytes = 2, 16385 (0x4001) is written as 40 01; higher bits of v are dropped.
void put_be(std::string& s, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(v >> (8 * (bytes - 1 - i)));
}

// The second field of statm is the number of resident pages, so it is multiplied by the page size.
// Memory that was reserved but not touched does not count.
std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Creates its input pictures by running ImageMagick, so the decoder is tested on files from an
// independent encoder. Each test gets its own folder.
class MagickImages : public ::testing::Test {
protected:
    // convert <args...> <file> in the test folder.
    fs::path make(const std::string& name, std::vector<std::string> args) {
        const fs::path out = dir.path() / name;
        args.insert(args.begin(), "convert");
        args.push_back(out.string());
        const auto r = test::run_tool(args);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a path.
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return out;
    }
    // Red | blue over green | white, each quarter w/2 x h/2.
    fs::path quadrants(const std::string& name, int w, int h) {
        // Integer halves: w and h should be even, or the picture comes out one pixel smaller.
        const std::string q = std::to_string(w / 2) + "x" + std::to_string(h / 2);
        // +append joins side by side and -append stacks. The parentheses build the lower row on
        // its own before it goes under the upper one.
        return make(name, {"-size", q, "xc:#ff0000", "xc:#0000ff", "+append", "(", "-size", q, "xc:#00ff00",
                           "xc:#ffffff", "+append", ")", "-append", "-quality", "95"});
    }
    test::TempDir dir;
};

// Smaller pictures are not enlarged (100 x 50 stays), and no side falls to 0: 3000 x 2 would give
// a height of 0.43 and gets 1. Otherwise the shorter side follows the ratio: 333 * 640 / 1000 =
// 213.1 gives 213.
TEST(ScaledSize, LongerSideAtMostTheLimit) {
    const struct {
        std::uint32_t w, h;
        std::int32_t max;
        std::uint32_t want_w, want_h;
    } cases[] = {
        {1280, 720, 640, 640, 360}, {3000, 2, 640, 640, 1}, {2, 3000, 640, 1, 640},
        {640, 640, 640, 640, 640},  {100, 50, 640, 100, 50}, {641, 641, 640, 640, 640},
        {1000, 333, 640, 640, 213}, {512, 512, 64, 64, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(scaled_size(c.w, c.h, c.max), std::make_pair(c.want_w, c.want_h));
    }
}

TEST_F(MagickImages, JpegAndPngKeepTheirColoursInPlace) {
    for (const char* name : {"quarters.jpg", "quarters.png"}) {
        SCOPED_TRACE(name);
        const auto file = quadrants(name, 1280, 720);
        const auto img = decode_image_file_scaled(file, kThumbnailMaxSide);
        ASSERT_TRUE(img) << img.error();
        ASSERT_EQ(img->width, 640u);
        ASSERT_EQ(img->height, 360u);
        ASSERT_EQ(img->rgba.size(), 640u * 360u * 4u);
        // PNG is lossless and the areas are flat, so averaging must return the exact colour; JPEG
        // compression shifts it a little.
        const int tol = fs::path(name).extension() == ".jpg" ? 12 : 0;
        // The four points lie well inside their quarters, 80 pixels from the left or right edge
        // and 45 from the top or bottom, so blending at the seams does not reach them.
        expect_near(pixel(*img, 80, 45), {255, 0, 0, 255}, tol, "top left red");
        expect_near(pixel(*img, 560, 45), {0, 0, 255, 255}, tol, "top right blue");
        expect_near(pixel(*img, 80, 315), {0, 255, 0, 255}, tol, "bottom left green");
        expect_near(pixel(*img, 560, 315), {255, 255, 255, 255}, tol, "bottom right white");
    }
}

TEST_F(MagickImages, OddSizesAndAlphaSurviveTheAreaAverage) {
    // 3000 x 2 becomes 640 x 1; a PNG of half-transparent green keeps its alpha and its colour.
    const auto strip = make("strip.jpg", {"-size", "3000x2", "xc:#204080"});
    const auto img = decode_image_file_scaled(strip, kThumbnailMaxSide);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(std::make_pair(img->width, img->height), std::make_pair(640u, 1u));
    expect_near(pixel(*img, 300, 0), {0x20, 0x40, 0x80, 255}, 10, "strip");

    // Colour type 6 forces RGBA; otherwise the encoder may pick a more compact form for a
    // single-colour picture.
    const auto veil = make("veil.png", {"-size", "900x300", "xc:rgba(0,255,0,0.5)", "-define", "png:color-type=6"});
    const auto v = decode_image_file_scaled(veil, kThumbnailMaxSide);
    ASSERT_TRUE(v) << v.error();
    // 300 * 640 / 900 = 213.3, so the height is 213.
    EXPECT_EQ(std::make_pair(v->width, v->height), std::make_pair(640u, 213u));
    // Green stays 255 at alpha 128, so decoded pixels are straight; premultiplied in linear light
    // it would be about 188.
    expect_near(pixel(*v, 320, 100), {0, 255, 0, 128}, 1, "veil");
}

TEST_F(MagickImages, BrokenFilesGiveNoImage) {
    const auto good = quadrants("good.jpg", 400, 300);
    const std::string bytes = read_bytes(good);
    // The header is intact and the picture data stops halfway, so the failure has to be noticed
    // while decoding.
    write_bytes(dir.path() / "cut.jpg", bytes.substr(0, bytes.size() / 2));
    test::write_text(dir.path() / "text.jpg", "Das ist kein Bild.\n");
    write_bytes(dir.path() / "empty.jpg", "");
    // A JPEG signature in front of a file larger than any thumbnail may be.
    {
        std::ofstream big(dir.path() / "big.jpg", std::ios::binary);
        // The first three bytes are the JPEG signature, so the file is not turned away for its
        // type.
        big.write(bytes.data(), 3);
        // Seeking past the end and writing one byte sets the file size without writing the gap.
        // The block closes the stream, so the size is in place before decoding.
        big.seekp(std::streamoff(kMaxImageFileBytes) + 10);
        big.put('\0');
    }
    // The last name is not created at all: a missing file must give an error like the broken ones.
    for (const char* name : {"cut.jpg", "text.jpg", "empty.jpg", "big.jpg", "missing.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(decode_image_file_scaled(dir.path() / name, kThumbnailMaxSide));
    }
}

TEST_F(MagickImages, HugeHeadersAllocateNothing) {
    // Small files whose headers claim pictures beyond the limits.
    const std::string jpeg = read_bytes(quadrants("small.jpg", 16, 16));
    // FF C0 marks the baseline frame header. After the marker come two length bytes and one
    // precision byte, so height lies at +5 and width at +7.
    const auto sof = jpeg.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    const std::string png = read_bytes(quadrants("small.png", 16, 16));
    // Confirms the layout used below: 8 signature bytes, 4 length bytes, then the chunk type at 12
    // and its data from 16.
    ASSERT_EQ(png.substr(12, 4), "IHDR");
    const auto patched = [&](bool is_png, std::uint32_t w, std::uint32_t h) {
        std::string bytes = is_png ? png : jpeg;
        if (is_png) {
            put_be(bytes, 16, w, 4);
            put_be(bytes, 20, h, 4);
            // The checksum covers the type and 13 data bytes, 17 in all, and is computed after
            // both sizes are written. With the old value the file would be refused for its
            // checksum and the size check would go untested.
            put_be(bytes, 29, crc32(std::string_view(bytes).substr(12, 17)), 4);
        } else {
            // JPEG stores the height before the width, two bytes each.
            put_be(bytes, sof + 5, h, 2);
            put_be(bytes, sof + 7, w, 2);
        }
        return bytes;
    };
    // The cases separate the limits: 16385 is one past 16384 on a single side, while 8193 x 8193 =
    // 67125249 pixels has acceptable sides but exceeds 64 * 1024 * 1024 = 67108864 in area.
    const struct {
        const char* name;
        bool png;
        std::uint32_t w, h;
        const char* why;  // empty: refused by the decoder's own check first
    } cases[] = {
        {"jpeg 20000 x 20000", false, 20000, 20000, "20000×20000 ist zu groß"},
        {"jpeg too wide", false, 16385, 8, "16385×8 ist zu groß"},
        {"png over 64 Mpx", true, 8193, 8193, "8193×8193 ist zu groß"},
        {"png too tall", true, 4, 16385, "4×16385 ist zu groß"},
        {"png 20000 x 20000", true, 20000, 20000, ""},
    };
    // Taken after the samples are made and read, so their memory is not counted as growth.
    const std::size_t before = resident_bytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.path() / (std::string(c.name) + (c.png ? ".png" : ".jpg"));
        write_bytes(file, patched(c.png, c.w, c.h));
        const auto img = decode_image_file_scaled(file, kThumbnailMaxSide);
        ASSERT_FALSE(img);
        // With an empty text the refusal alone counts, as the wording then comes from elsewhere.
        if (*c.why) {
            EXPECT_NE(img.error().find(c.why), std::string::npos) << img.error();
        }
    }
    // Allows 64 MiB of growth. The 8193 x 8193 picture alone would take about 256 MiB as RGBA, so
    // keeping even one decoded picture would show.
    EXPECT_LT(resident_bytes(), before + (std::size_t{64} << 20));
}

TEST(AppIcon, TheEmbeddedLogoDecodesAtBothSizes) {
    for (std::int32_t side : {128, 64}) {
        SCOPED_TRACE(side);
        const auto logo = decode_app_icon(side);
        ASSERT_TRUE(logo);
        EXPECT_EQ(logo->width, std::uint32_t(side));
        EXPECT_EQ(logo->height, std::uint32_t(side));
        EXPECT_EQ(pixel(*logo, 0, 0).a, 0) << "rounded corners are transparent";
        // Centred horizontally and an eighth down, (64, 16) at side 128, where the logo must
        // already be opaque.
        EXPECT_EQ(pixel(*logo, std::uint32_t(side) / 2, std::uint32_t(side) / 8).a, 255);
    }
}

TEST(WindowIconPixels, PremultipliedBackToStraightSrgb) {
    const struct {
        const char* name;
        std::array<std::uint8_t, 4> straight;
        // The lower the alpha, the fewer steps the premultiplied bytes have, so more is lost on
        // the way back: nothing at 255, up to 3 at alpha 64.
        int tolerance;
    } cases[] = {
        {"transparent", {0, 0, 0, 0}, 0},
        {"opaque", {200, 100, 50, 255}, 0},
        {"half red", {255, 0, 0, 128}, 1},
        {"half grey", {128, 128, 128, 128}, 1},
        {"faint colour", {120, 200, 40, 64}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> px(c.straight.begin(), c.straight.end());
        // Works in place, so px holds the premultiplied form that the next call converts back.
        premultiply_rgba_linear(px);
        const auto back = straight_rgba_from_premultiplied(px);
        ASSERT_EQ(back.size(), 4u);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], c.straight[i], c.tolerance) << "channel " << i;
    }
    // Channels above their alpha (not a valid premultiplied colour) clamp to white.
    const std::vector<std::uint8_t> bright = {255, 255, 255, 10};
    // Dividing full white by alpha 10 gives far more than 1; clamped to 255 with the alpha kept,
    // the result equals the input.
    EXPECT_EQ(straight_rgba_from_premultiplied(bright), bright);
    // A colour with zero alpha carries nothing.
    const std::vector<std::uint8_t> ghost = {40, 40, 40, 0};
    // Zero alpha needs its own case, as undoing the multiplication would divide by zero.
    EXPECT_EQ(straight_rgba_from_premultiplied(ghost), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace reelvane::ui
