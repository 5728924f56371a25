/*
 * Tests the cache of game icon textures and the painter that draws from it. A lookup asks a loader
 * for raw pixels, premultiplies them and passes them to a texture maker; failures are remembered
 * for a while so that drawing each frame does not read the disk. Loader, maker and time are all
 * passed in, which lets the tests count reads and live textures and jump ahead without waiting.
 * The painter uses one shared cache, so tests that draw depend on it being emptied when their
 * window goes.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>

#include "support/headless_ui.hpp"
#include "support/recording_painter.hpp"
#include "support/temp_dir.hpp"
#include "ui/kit/game_icon.hpp"
#include "ui/kit/kit.hpp"

namespace reelvane::ui {
namespace {

using namespace std::chrono_literals;
using test::Drawn;
using test::RecordingPainter;
using Clock = GameIconTextures::Clock;

// An icon source that has no file until the test puts one there.
struct IconFiles {
    // Counts loader calls, so a test can tell a remembered answer from a new attempt.
    int reads = 0;
    // No value stands for a missing icon.
    std::optional<std::vector<std::uint8_t>> file;
    // The loader captures this: it sees a file put in later, and the IconFiles object must outlive
    // it and stay in place. Each call hands out a copy.
    GameIconTextures::Loader loader() {
        return [this](std::string_view) {
            ++reads;
            return file;
        };
    }
};

// One colour over the full square, four bytes per pixel in r, g, b, a order: 64 * 64 * 4 = 16384
// bytes. The colour is straight, not premultiplied.
std::vector<std::uint8_t> icon_pixels(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    std::vector<std::uint8_t> px;
    for (int i = 0; i < kGameIconSide * kGameIconSide; ++i) px.insert(px.end(), {r, g, b, a});
    return px;
}

TEST(GameIconTextures, AFailedIconIsRetriedAfterThirtyWholeSeconds) {
    auto textures = std::make_shared<test::FakeTextures>();
    GameIconTextures cache;
    IconFiles files;
    // An arbitrary start; what counts is the distance from the failed attempt.
    const Clock::time_point t0{};
    EXPECT_EQ(cache.lookup("cs2", t0, files.loader(), textures->maker()), std::nullopt);
    EXPECT_EQ(files.reads, 1);
    // The icon exists from here on, so the next two lookups return nothing because of the
    // remembered failure and not because the file is missing.
    files.file = icon_pixels(255, 0, 0, 255);
    EXPECT_EQ(cache.lookup("cs2", t0 + 29s, files.loader(), textures->maker()), std::nullopt);
    // 29.999 s is still too early, which pins the limit from below; the lookup at exactly 30 s
    // pins it from above.
    EXPECT_EQ(cache.lookup("cs2", t0 + 29s + 999ms, files.loader(), textures->maker()), std::nullopt);
    EXPECT_EQ(files.reads, 1);  // remembered: the file is not read every frame
    const auto loaded = cache.lookup("cs2", t0 + 30s, files.loader(), textures->maker());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->width, 64);
    EXPECT_EQ(files.reads, 2);
    // A loaded icon stays; one entry per game.
    EXPECT_EQ(cache.lookup("cs2", t0 + 900s, files.loader(), textures->maker())->id, loaded->id);
    EXPECT_EQ(files.reads, 2);
    EXPECT_EQ(cache.size(), 1u);
    // One live texture after all lookups: the repeated ones reused it instead of making more.
    EXPECT_EQ(textures->alive, 1);
}

TEST(GameIconTextures, OnlyA64By64IconCounts) {
    auto textures = std::make_shared<test::FakeTextures>();
    GameIconTextures cache;
    IconFiles files;
    // One byte short of 16384.
    files.file = std::vector<std::uint8_t>(16383, 255);
    EXPECT_EQ(cache.lookup("x", {}, files.loader(), textures->maker()), std::nullopt);
    // The size is checked before the maker is called, so wrong data does not reach the texture
    // upload.
    EXPECT_EQ(textures->made, 0);
}

TEST(GameIconTextures, UploadsPremultipliedPixels) {
    GameIconTextures cache;
    IconFiles files;
    files.file = icon_pixels(0xb0, 0x4e, 0xff, 114);
    std::vector<std::uint8_t> uploaded;
    TextureMaker capture = [&](const TextureImage& image) -> std::unique_ptr<OwnedTexture> {
        // Copied because the image is lent to the maker for the duration of the call.
        uploaded.assign(image.rgba.begin(), image.rgba.end());
        // Making no texture is enough here: the test looks at the pixels handed over, and lookup
        // has to cope with the null result.
        return nullptr;
    };
    cache.lookup("g", {}, files.loader(), capture);
    ASSERT_EQ(uploaded.size(), 16384u);
    // Red 0xb0 = 176 at alpha 114 becomes 122, as in the colour helpers, so icons blend like drawn
    // shapes.
    EXPECT_EQ(std::vector<std::uint8_t>(uploaded.begin(), uploaded.begin() + 4), (std::vector<std::uint8_t>{122, 52, 178, 114}));
}

TEST(GameIconTextures, PruneDropsOnlyFailuresAndClearDropsEverything) {
    auto textures = std::make_shared<test::FakeTextures>();
    GameIconTextures cache;
    IconFiles have, missing;
    have.file = icon_pixels(1, 2, 3, 255);
    // All lookups here use the same time point, so a second read of "b" can come only from the
    // prune and not from the retry delay.
    cache.lookup("a", {}, have.loader(), textures->maker());
    cache.lookup("b", {}, missing.loader(), textures->maker());
    cache.prune_failed();
    EXPECT_EQ(cache.size(), 1u);
    cache.lookup("b", {}, missing.loader(), textures->maker());  // tried again at once after a prune
    EXPECT_EQ(missing.reads, 2);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    // Clearing must destroy the textures as well as forget the entries.
    EXPECT_EQ(textures->alive, 0);
}

TEST(GameIconTextures, TheWindowsCacheIsEmptiedWhenItsContextGoes) {
    IconFiles files;
    files.file = icon_pixels(9, 9, 9, 255);
    // Held outside the window's block so that the live count can still be read after the window is
    // gone.
    std::shared_ptr<test::FakeTextures> textures;
    {
        test::HeadlessUi ui;
        textures = ui.textures();
        RecordingPainter p;
        // This call goes through the shared cache, unlike the tests above that own a local one.
        ui.frame([&] { paint_game_icon(p, {{0, 0}, {32, 32}}, {"cs2", "CS", "#de9b35"}, 11, files.loader(), Clock::now()); });
        EXPECT_EQ(GAME_ICON_TEXTURES.size(), 1u);
        EXPECT_EQ(textures->alive, 1);
        release_kit_textures();  // the window's GL context is about to be destroyed
        EXPECT_EQ(GAME_ICON_TEXTURES.size(), 0u);
        EXPECT_EQ(textures->alive, 0);

        // Drawn again in the same window: a fresh texture.
        ui.frame([&] { paint_game_icon(p, {{0, 0}, {32, 32}}, {"cs2", "CS", "#de9b35"}, 11, files.loader(), Clock::now()); });
        EXPECT_EQ(textures->alive, 1);
    }
    // Destroying the window's ImGui context empties it too.
    EXPECT_EQ(GAME_ICON_TEXTURES.size(), 0u);
    EXPECT_EQ(textures->alive, 0);
}

TEST(PaintGameIcon, LoadedIconOrFallbackTile) {
    test::HeadlessUi ui;
    RecordingPainter p;
    IconFiles files;
    const Rect rect{{10, 10}, {60, 60}};  // w = 50
    const GameIconFace game{"valorant", "VA", "#ff4655"};
    ui.frame([&] { paint_game_icon(p, rect, game, 11, files.loader(), Clock::now()); });

    // Fallback: the glow is a shadow and so skipped for a bright colour; the tile, the soft highlight, the badge.
    const Color c = rgb(0xff, 0x46, 0x55);
    EXPECT_TRUE(p.of_kind(Drawn::Image).empty());
    // Recorded shapes keep their drawing order, and at() fails the test with an exception if no
    // tile was drawn.
    const Drawn& tile = *p.of_kind(Drawn::RectFilled).at(0);
    EXPECT_EQ(tile.rect, rect);
    // 0.3 times the width of 50.
    EXPECT_EQ(tile.radius, 15.0f);
    // The colour goes 55% towards black, then 45% of the way to that shade. For red: 255 becomes
    // 115, and 255 - 140 * 0.45 = 192.
    EXPECT_EQ(tile.color, color_lerp(c, color_lerp(c, kBlack, 0.55f), 0.45f));
    const auto blurred = p.of_kind(Drawn::BlurredRect);
    ASSERT_EQ(blurred.size(), 1u);
    EXPECT_EQ(blurred[0]->rect, rect.shrink(9));
    EXPECT_EQ(blurred[0]->radius, 10.0f);
    EXPECT_EQ(blurred[0]->color, color_alpha(c, 0.35f));
    EXPECT_EQ(blurred[0]->width, 20.0f);
    const Drawn* badge = p.find_text("VA");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->font, font_id(11, FontWeight::Black));
    // Middle of the rectangle: (10 + 60) / 2.
    EXPECT_EQ(badge->rect.center().x, 35);

    // A dark game colour keeps its glow.
    p.clear();
    ui.frame([&] { paint_game_icon(p, rect, {"dark", "DK", "#101820"}, 11, files.loader(), Clock::now()); });
    // The glow comes first in the list, as it lies under the tile, and the highlight second.
    ASSERT_EQ(p.of_kind(Drawn::BlurredRect).size(), 2u);
    EXPECT_EQ(p.of_kind(Drawn::BlurredRect).at(0)->rect, rect.expand(2));
    EXPECT_EQ(p.of_kind(Drawn::BlurredRect).at(0)->width, 8.0f);

    // With the icon file there (after the retry time): the texture, radius round(0.22 w).
    files.file = icon_pixels(1, 2, 3, 255);
    // The first frame stored a failure for this game; dropping it replaces the 30-second wait.
    GAME_ICON_TEXTURES.prune_failed();
    p.clear();
    ui.frame([&] { paint_game_icon(p, rect, game, 11, files.loader(), Clock::now()); });
    // A single shape: with a texture neither glow, tile, highlight nor badge is painted.
    ASSERT_EQ(p.shapes.size(), 1u);
    EXPECT_EQ(p.shapes[0].kind, Drawn::Image);
    EXPECT_EQ(p.shapes[0].radius, 11.0f);
    // A white tint leaves the texture's own colours unchanged.
    EXPECT_EQ(p.shapes[0].color, kWhite);
}

TEST(PaintGameIcon, ACatalogueGameReadsItsIconFromTheDiskCache) {
    test::TempDir data("reelvane-data");
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    const GameInfo game{"s:terraria", "Terraria", "TE", "#3a8f3a", "#1d4d1d"};
    {
        test::HeadlessUi ui;
        RecordingPainter p;
        // This overload takes no loader and reads the cache folder, which is why the data folder
        // is redirected before anything is drawn.
        ui.frame([&] { paint_game_icon(p, {{0, 0}, {26, 26}}, game, 9); });
        EXPECT_TRUE(p.of_kind(Drawn::Image).empty());  // nothing cached yet: the tile
        EXPECT_NE(p.find_text("TE"), nullptr);

        const auto file = game_icon_cache_file(game.id);
        ASSERT_TRUE(file) << file.error();
        // The cache file is bare pixel data without a header, so the right number of equal bytes
        // already forms a valid icon.
        test::write_text(*file, std::string(kGameIconBytes, '\x7f'));
        GAME_ICON_TEXTURES.prune_failed();  // what the event drain does when icons change
        p.clear();
        ui.frame([&] { paint_game_icon(p, {{0, 0}, {26, 26}}, game, 9); });
        ASSERT_EQ(p.of_kind(Drawn::Image).size(), 1u);
        EXPECT_EQ(p.of_kind(Drawn::Image).at(0)->radius, 6.0f);  // round(0.22 * 26)
    }
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace reelvane::ui
