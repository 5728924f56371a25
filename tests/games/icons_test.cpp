/*
 * Tests the way of a game icon from a Windows executable to a square RGBA tile in the cache
 * folder. The picture is chosen from the first icon group of the file, decoded, scaled into the
 * tile and stored under a name made from the game id. A separate part rebuilds transparency from
 * one rendering on black and one on white. The executables are built in memory by test helpers,
 * and the cache tests move the home folder into a temporary directory.
 */
#include "games/icons.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "games/pe_icon.hpp"
#include "support/pe_builder.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The channels are int so that a failed comparison prints numbers; a stream would print 8-bit
// values as characters.
struct Pixel {
    int r, g, b, a;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};
std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    return os << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

// Four bytes per pixel, row after row: x 10, y 5 at side 64 starts at (5 * 64 + 10) * 4 = 1320.
// The side must match the buffer, because nothing checks the index.
Pixel at(const Bytes& rgba, int x, int y, int side = kGameIconSide) {
    const std::size_t i = (static_cast<std::size_t>(y) * side + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

// Coverage is 255 minus the difference between white and black, and the colour is the black value
// divided by that coverage. For red at 100/255 the difference is 255 - 100 = 155, so alpha is 100
// and red is 100 * 255 / 100 = 255. In the clamping case alpha is 200, and 250 * 255 / 200 would
// be 318.
TEST(AlphaRebuild, FromTheBlackAndWhiteRenderings) {
    const struct {
        const char* what;
        // The input order is blue first and the result is red first, so {10, 20, 30} becomes red
        // 30, green 20, blue 10.
        std::uint8_t black[3];  // blue, green, red as rendered
        std::uint8_t white[3];
        Pixel want;
    } cases[] = {
        {"opaque colour", {10, 20, 30}, {10, 20, 30}, {30, 20, 10, 255}},
        {"not drawn", {0, 0, 0}, {255, 255, 255}, {0, 0, 0, 0}},
        {"white at half coverage", {128, 128, 128}, {255, 255, 255}, {255, 255, 255, 128}},
        {"red at 100/255", {0, 0, 100}, {155, 155, 255}, {255, 0, 0, 100}},
        {"almost nothing", {0, 0, 0}, {254, 254, 254}, {0, 0, 0, 1}},
        {"white darker than black counts as opaque", {90, 90, 90}, {80, 80, 80}, {90, 90, 90, 255}},
        {"colour clamps at 255", {250, 0, 0}, {255, 55, 55}, {0, 0, 255, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Black stays 0 and white stays 255 in the rest of the tile, which means that nothing was
        // drawn there.
        Bytes black(kGameIconBytes, 0), white(kGameIconBytes, 255);
        // Pixel 0 is the case; pixel 1 is opaque so the result is never empty.
        for (int k = 0; k < 3; ++k) black[k] = c.black[k], white[k] = c.white[k], black[4 + k] = white[4 + k] = 50;
        const auto out = rebuild_alpha(black, white);
        ASSERT_TRUE(out);
        EXPECT_EQ(at(*out, 0, 0), c.want);
        EXPECT_EQ(at(*out, 1, 0), (Pixel{50, 50, 50, 255}));
    }
    // A rendering in which no pixel is covered gives no icon instead of an empty tile.
    EXPECT_FALSE(rebuild_alpha(Bytes(kGameIconBytes, 0), Bytes(kGameIconBytes, 255)));
    EXPECT_FALSE(rebuild_alpha(Bytes(16, 0), Bytes(16, 255)));
}

// A red square in the middle third, transparent around it.
std::uint32_t red_square(int x, int y, int side) {
    // Integer division sets the edges: for side 64 the square covers 21 to 41, for side 16 it
    // covers 5 to 9. Colours are written as 0xAARRGGBB.
    const bool in = x >= side / 3 && x < 2 * side / 3 && y >= side / 3 && y < 2 * side / 3;
    return in ? 0xffff0000u : 0x00000000u;
}

// Turns 0xAARRGGBB values into bytes in the order red, green, blue, alpha: 0x800000ff becomes 0,
// 0, 255, 128.
platform::RgbaPixels pixels_of(int side, const std::function<std::uint32_t(int, int)>& argb) {
    platform::RgbaPixels p{side, side, Bytes(static_cast<std::size_t>(side) * side * 4)};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const std::uint32_t v = argb(x, y);
            std::uint8_t* o = &p.rgba[(static_cast<std::size_t>(y) * side + x) * 4];
            o[0] = static_cast<std::uint8_t>(v >> 16), o[1] = static_cast<std::uint8_t>(v >> 8);
            o[2] = static_cast<std::uint8_t>(v), o[3] = static_cast<std::uint8_t>(v >> 24);
        }
    return p;
}

// The same picture in three sizes must give the same tile: red in the centre and transparent near
// two opposite corners, whether it was enlarged or reduced.
TEST(IconToRgba, ScalesAnySizeIntoTheTile) {
    for (int side : {16, 64, 256}) {
        SCOPED_TRACE(side);
        const auto out = icon_to_rgba(pixels_of(side, [&](int x, int y) { return red_square(x, y, side); }));
        ASSERT_TRUE(out);
        ASSERT_EQ(out->size(), kGameIconBytes);
        EXPECT_EQ(at(*out, 32, 32), (Pixel{255, 0, 0, 255}));
        EXPECT_EQ(at(*out, 2, 2), (Pixel{0, 0, 0, 0}));
        EXPECT_EQ(at(*out, 61, 61), (Pixel{0, 0, 0, 0}));
    }
    // A half-transparent blue keeps its colour and its coverage.
    const auto half = icon_to_rgba(pixels_of(64, [](int, int) { return 0x800000ffu; }));
    ASSERT_TRUE(half);
    const Pixel p = at(*half, 10, 10);
    // Rounding during scaling may move alpha by one and the blue a little, so these are checked
    // with a tolerance.
    EXPECT_NEAR(p.a, 128, 1);
    EXPECT_GE(p.b, 250);
    EXPECT_EQ(p.r, 0);
    EXPECT_FALSE(icon_to_rgba(pixels_of(32, [](int, int) { return 0u; })));  // draws nothing
    // A 4 x 4 picture needs 64 bytes; a buffer of 3 is refused instead of being read.
    EXPECT_FALSE(icon_to_rgba(platform::RgbaPixels{4, 4, Bytes(3)}));
}

// Each entry is width, height, bits per pixel and icon id, and the wanted side is 64. Size is
// decided before colour depth: 256 x 40 counts as 40 and is too small, so the 64 x 64 entry wins
// with just 4 bits.
TEST(IconEntryChoice, SmallestBigEnoughElseLargest) {
    using E = IconGroupEntry;
    const struct {
        const char* what;
        std::vector<E> entries;
        std::uint16_t want_id;
    } cases[] = {
        {"exact size", {{16, 16, 32, 1}, {64, 64, 32, 2}, {256, 256, 32, 3}}, 2},
        {"smallest above", {{16, 16, 32, 1}, {256, 256, 32, 3}, {128, 128, 32, 4}}, 4},
        {"largest below", {{16, 16, 32, 1}, {48, 48, 32, 5}, {32, 32, 32, 6}}, 5},
        {"deeper colours among equals", {{64, 64, 8, 1}, {64, 64, 32, 2}, {64, 64, 24, 3}}, 2},
        {"a narrow entry counts by its short side", {{256, 40, 32, 1}, {64, 64, 4, 2}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(choose_icon_entry(c.entries, 64)->icon_id, c.want_id);
    }
    EXPECT_FALSE(choose_icon_entry({}, 64));
}

// Chooses and decodes in one go. The result is empty if no picture is found or if the one found
// cannot be decoded.
std::optional<platform::RgbaPixels> icon_of(const Bytes& pe, int want = 64) {
    SpanSource src(pe);
    const auto bytes = pe_icon_image(src, want);
    return bytes ? decode_icon_image(*bytes) : std::nullopt;
}

// A PE with three pictures of one icon and a second group after it.
Bytes layered_pe() {
    // The inner function takes side by copy, because it is used after the outer one has returned.
    auto square = [](int side) { return [side](int x, int y) { return red_square(x, y, side); }; };
    const Bytes i16 = test::icon_dib_32(16, 16, square(16));
    // 64 x 64, 24 bits: white with a transparent left half through the AND mask.
    const Bytes i64 = test::icon_dib_24(64, 64, [](int, int) { return 0xffffffu; }, [](int x, int) { return x < 32; });
    // The left half is opaque green and the right half is blue with alpha 0x40, about a quarter
    // covered.
    const Bytes i256 = test::icon_png(256, 256, [](int x, int) { return x < 128 ? 0xff00ff00u : 0x400000ffu; });
    const Bytes other = test::icon_dib_32(32, 32, [](int, int) { return 0xff0000ffu; });
    const Bytes g1 = test::group_icon({{16, 16, 32, 1, static_cast<std::uint32_t>(i16.size())},
                                       {64, 64, 24, 2, static_cast<std::uint32_t>(i64.size())},
                                       {256, 256, 32, 3, static_cast<std::uint32_t>(i256.size())}});
    const Bytes g2 = test::group_icon({{32, 32, 32, 9, static_cast<std::uint32_t>(other.size())}});
    // Each resource is type, id and data. In Windows resources type 3 is a single icon picture and
    // type 14 a group that refers to pictures by id.
    return test::build_pe({{3, 1, i16}, {3, 2, i64}, {3, 3, i256}, {3, 9, other}, {14, 101, g1}, {14, 102, g2}});
}

// The wanted size selects a different picture each time, so the 24-bit, the PNG and the 32-bit
// format are each decoded once. The blue icon of the second group must not appear.
TEST(PeIcons, FirstGroupAndTheEntryForTheTile) {
    const Bytes pe = layered_pe();
    const auto i64 = icon_of(pe, 64);
    ASSERT_TRUE(i64);
    EXPECT_EQ(i64->width, 64);
    EXPECT_EQ(i64->height, 64);
    EXPECT_EQ(at(i64->rgba, 10, 5, 64).a, 0);     // the mask's transparent half
    EXPECT_EQ(at(i64->rgba, 40, 60, 64), (Pixel{255, 255, 255, 255}));

    const auto big = icon_of(pe, 128);  // only the PNG is big enough
    ASSERT_TRUE(big);
    EXPECT_EQ(big->width, 256);
    EXPECT_EQ(at(big->rgba, 10, 10, 256), (Pixel{0, 255, 0, 255}));
    const Pixel blue = at(big->rgba, 200, 10, 256);
    // Alpha must come through unchanged at 64 of 255, and the blue must not be darkened by it.
    EXPECT_EQ(blue.a, 0x40);
    EXPECT_GE(blue.b, 250);

    const auto small = icon_of(pe, 16);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 16);
    EXPECT_EQ(at(small->rgba, 8, 8, 16), (Pixel{255, 0, 0, 255}));  // 32-bit alpha, mask ignored
    EXPECT_EQ(at(small->rgba, 0, 0, 16).a, 0);

    // The whole path from a file to the tile.
    const auto tile = icon_to_rgba(*i64);
    ASSERT_TRUE(tile);
    EXPECT_EQ(at(*tile, 50, 50), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(at(*tile, 5, 50).a, 0);
}

TEST(PeIcons, MissingPicturesAndForeignFiles) {
    // The group names a picture that is not there: the next best entry is used.
    const Bytes i32 = test::icon_dib_32(32, 32, [](int, int) { return 0xff123456u; });
    // Id 7 is the better match for 64 but has no resource in the file, so the 32 x 32 entry has to
    // be used.
    const Bytes g = test::group_icon({{64, 64, 32, 7, 100}, {32, 32, 32, 1, static_cast<std::uint32_t>(i32.size())}});
    const auto icon = icon_of(test::build_pe({{3, 1, i32}, {14, 1, g}}));
    ASSERT_TRUE(icon);
    EXPECT_EQ(at(icon->rgba, 0, 0, 32), (Pixel{0x12, 0x34, 0x56, 255}));

    EXPECT_FALSE(icon_of(test::build_pe({{3, 1, i32}})));  // no group at all
    // Files that are too short, all zero or of another format give no icon and must not cause an
    // error.
    EXPECT_FALSE(icon_of(Bytes{'M', 'Z'}));
    EXPECT_FALSE(icon_of(Bytes(4096, 0)));
    const Bytes elf = {0x7f, 'E', 'L', 'F', 2, 1, 1, 0};
    EXPECT_FALSE(icon_of(elf));
    // A PNG header that claims a picture far too large is refused before decoding.
    Bytes huge = test::icon_png(8, 8, [](int, int) { return 0xffffffffu; });
    // Byte 16 is the highest byte of the width in a PNG header, after 8 bytes of signature, 4 of
    // length and 4 of chunk type. The width becomes 0x7f000008, more than two thousand million
    // pixels.
    huge[16] = 0x7f;
    EXPECT_FALSE(decode_icon_image(huge));
}

TEST(PeIcons, MutatedFilesNeverReadOutOfBounds) {
    const Bytes base = layered_pe();
    // The fixed seed gives the same mutations on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    int decoded = 0;
    for (int round = 0; round < 4000; ++round) {
        Bytes pe = base;
        const int flips = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < flips; ++k) {
            // Most damage aimed at the headers and the resource tree, where the offsets are.
            const std::size_t limit = rng() % 4 ? std::min<std::size_t>(pe.size(), 0x600) : pe.size();
            // Three times out of four the position lies in the first 0x600 bytes, otherwise
            // anywhere in the file.
            pe[rng() % limit] = static_cast<std::uint8_t>(rng());
        }
        // Every fifth file is also cut to a random shorter length, which may be 0.
        if (round % 5 == 0) pe.resize(rng() % pe.size());
        // Each size leads to another picture of the undamaged file, so the mutations reach all
        // three decoding paths.
        for (int want : {16, 64, 256})
            if (const auto icon = icon_of(pe, want)) {
                ++decoded;
                // Damaged headers may change the dimensions, but the buffer must still fit them
                // exactly, since callers compute their offsets from width and height.
                ASSERT_EQ(icon->rgba.size(), static_cast<std::size_t>(icon->width) * icon->height * 4);
            }
    }
    EXPECT_GT(decoded, 0);  // the mutations also kept some files readable
}

// The cache lives in the data folder of a temporary home.
class IconCacheInTempHome : public ::testing::Test {
protected:
    test::TempDir home{"reelvane-icons"};
    // Runs before each test, so the cache path already points into the temporary home on first
    // use. Without DISPLAY there is no default X server to connect to, which leaves the executable
    // as the source of the icon.
    void SetUp() override {
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        ::unsetenv("DISPLAY");
    }
    std::filesystem::path cache(std::string_view id) { return *game_icon_cache_file(id); }
    // The path is the same on each call, so a later call replaces the earlier executable. The
    // length is passed along because the bytes contain zeros that would otherwise end the text.
    std::filesystem::path write_exe(const Bytes& bytes) {
        const auto path = home / "Game.exe";
        test::write_text(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return path;
    }
};

TEST_F(IconCacheInTempHome, FileNamesAndLoading) {
    EXPECT_EQ(game_icon_file_name("s:terraria"), "s_terraria.rgba");
    // The colon is replaced as well, so with the two UTF-8 bytes of the letter three underscores
    // follow the "s"; the hyphen is kept.
    EXPECT_EQ(game_icon_file_name("s:Ä-b"), "s___-b.rgba");  // one "_" per byte of "Ä"
    EXPECT_EQ(cache("cs2"), home / ".local/share/app.tarnwick.desktop/game-icons/cs2.rgba");
    // The folder is there although no icon was written yet: asking for the cache path creates it.
    EXPECT_TRUE(std::filesystem::is_directory(home / ".local/share/app.tarnwick.desktop/game-icons"));
    EXPECT_FALSE(load_cached_game_icon("cs2"));
    // The exact size is what makes a cache file valid. One byte less or more is refused, while any
    // content of the right length is accepted.
    test::write_text(cache("cs2"), std::string(kGameIconBytes - 1, 'x'));
    EXPECT_FALSE(load_cached_game_icon("cs2"));
    test::write_text(cache("cs2"), std::string(kGameIconBytes + 1, 'x'));
    EXPECT_FALSE(load_cached_game_icon("cs2"));
    test::write_text(cache("cs2"), std::string(kGameIconBytes, 'x'));
    EXPECT_EQ(load_cached_game_icon("cs2")->size(), kGameIconBytes);
}

TEST_F(IconCacheInTempHome, ExtractionFromAnExecutable) {
    // The left half is opaque green and the right half transparent, so one pixel from each side
    // shows that colour and transparency both arrive.
    const auto exe = write_exe(test::pe_with_icon(32, [](int x, int) { return x < 16 ? 0xff00ff00u : 0u; }));
    extract_game_icon("s:tiny", exe, 0);
    const auto icon = load_cached_game_icon("s:tiny");
    ASSERT_TRUE(icon);
    EXPECT_EQ(at(*icon, 10, 10), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(*icon, 50, 10).a, 0);

    // An icon is extracted once: a valid file is never replaced.
    const auto other = write_exe(test::pe_with_icon(32, [](int, int) { return 0xffff0000u; }));
    extract_game_icon("s:tiny", other, 0);
    // The second executable is red everywhere. A pixel at x 50 that is still transparent shows
    // that the first icon was kept.
    EXPECT_EQ(at(*load_cached_game_icon("s:tiny"), 50, 10).a, 0);

    // A damaged file is no icon and gets replaced.
    test::write_text(cache("s:damaged"), "short");
    extract_game_icon("s:damaged", other, 0);
    ASSERT_TRUE(load_cached_game_icon("s:damaged"));
    EXPECT_EQ(at(*load_cached_game_icon("s:damaged"), 50, 10), (Pixel{255, 0, 0, 255}));

    // No leftovers of the temporary files.
    for (const auto& e : std::filesystem::directory_iterator(cache("x").parent_path()))
        EXPECT_EQ(e.path().extension(), ".rgba") << e.path();
}

TEST_F(IconCacheInTempHome, NothingToExtractLeavesNoFile) {
    // A valid icon, so that the two calls below can fail for no other reason than their id.
    const auto exe = write_exe(test::pe_with_icon(32, [](int, int) { return 0xff00ff00u; }));
    extract_game_icon("desktop", exe, 0);
    extract_game_icon("", exe, 0);
    EXPECT_FALSE(std::filesystem::exists(cache("desktop")));
    EXPECT_FALSE(std::filesystem::exists(cache("")));

    // Zero alpha everywhere and a mask that hides every pixel: nothing is drawn.
    const Bytes image = test::icon_dib_32(32, 32, [](int, int) { return 0u; }, [](int, int) { return true; });
    const Bytes group = test::group_icon({{32, 32, 32, 1, static_cast<std::uint32_t>(image.size())}});
    const auto clear = write_exe(test::build_pe({{3, 1, image}, {14, 1, group}}));
    extract_game_icon("s:clear", clear, 0);
    EXPECT_FALSE(std::filesystem::exists(cache("s:clear")));
    // A path that does not exist and no path at all are both accepted quietly: an exception would
    // end the test here.
    extract_game_icon("s:noexe", home / "missing.exe", 0);
    extract_game_icon("s:noexe", std::nullopt, 0);
    EXPECT_FALSE(std::filesystem::exists(cache("s:noexe")));
}

}  // namespace
}  // namespace reelvane
