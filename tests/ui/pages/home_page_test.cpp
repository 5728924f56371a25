// The home page: its texts, tiles, chips and games grid alone, and the page
// in a headless toolkit over fake services (the buffer switch, the save
// button, the game tiles).

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ui/pages/home_page.hpp"
#include "support/ui_app_harness.hpp"
#include "ui/pages/pages.hpp"

namespace reelvane::ui {
namespace {

using test::UiAppHarness;

// ---- texts and tiles ----

TEST(HomeTexts, BufferStateLine) {
    // The first flag says the buffer runs. When it is false, the second decides between waiting
    // for a game and being switched off.
    EXPECT_EQ(buffer_state_text(true, false), "REPLAY-PUFFER LÄUFT");
    EXPECT_EQ(buffer_state_text(false, true), "WARTE AUF SPIEL");
    EXPECT_EQ(buffer_state_text(false, false), "PUFFER AUSGESCHALTET");
}

// One status is changed step by step, so each block inherits what the previous one left. fps stays
// 60 throughout and still shows once the resolution is empty.
TEST(HomeTiles, ValuesFollowTheStatus) {
    RecorderStatus s;
    s.running = true;
    s.buffered_seconds = 12;
    s.clip_seconds = 30;
    s.fps = 60;
    // Only the part after the arrow reaches the tile, joined with fps: "1920×1080 · 60".
    s.resolution_label = "2560×1440 → 1920×1080";
    s.engine_label = "NVIDIA NVENC · p4";
    auto tiles = home_tiles(s, false);
    EXPECT_EQ(tiles[0].label, "PUFFER");
    EXPECT_EQ(tiles[0].value, "12 / 30 s");
    EXPECT_EQ(tiles[1].label, "QUALITÄT");
    EXPECT_EQ(tiles[1].value, "1920×1080 · 60");
    EXPECT_EQ(tiles[2].label, "ENCODER");
    EXPECT_EQ(tiles[2].value, "NVENC");
    EXPECT_EQ(tiles[3].label, "STATUS");
    EXPECT_EQ(tiles[3].value, "Aufnahme");

    // The 12 and 30 seconds stay set here, so "aus" shows that a stopped recorder hides the
    // buffer's numbers instead of displaying stale ones.
    s.running = false;
    s.resolution_label.clear();
    s.engine_label.clear();
    tiles = home_tiles(s, false);
    EXPECT_EQ(tiles[0].value, "aus");
    EXPECT_EQ(tiles[1].value, "– · 60");
    EXPECT_EQ(tiles[2].value, "–");
    EXPECT_EQ(tiles[3].value, "Wartet");
    // With the recorder stopped, the second argument alone turns "Wartet" into "Pausiert". A
    // non-empty message then outranks both.
    EXPECT_EQ(home_tiles(s, true)[3].value, "Pausiert");
    s.message = "Aufnahme: kein Monitor";
    EXPECT_EQ(home_tiles(s, true)[3].value, "Fehler") << "the error before the detected game";
}

TEST(HomeTiles, ResolutionAndEncoderPieces) {
    EXPECT_EQ(resolution_part("1920×1080"), "1920×1080");
    EXPECT_EQ(resolution_part("3840×2160 → 2560×1440 → 1920×1080"), "1920×1080") << "after the last arrow";
    // Nothing follows the arrow, so the result is the dash that also stands for an unknown
    // resolution, not an empty string.
    EXPECT_EQ(resolution_part("1920×1080 → "), "–");
    EXPECT_EQ(encoder_short_name("AMD VCE"), "VCE");
    EXPECT_EQ(encoder_short_name("Intel QuickSync · Intel UHD · x"), "QuickSync");
    EXPECT_EQ(encoder_short_name("x264 · veryfast"), "x264");
    // Dropping the vendor prefix leaves nothing, which gives the dash as well.
    EXPECT_EQ(encoder_short_name("NVIDIA "), "–");
    EXPECT_EQ(encoder_short_name("CPU · eigener Recorder"), "CPU") << "a software rasteriser";
}

// ---- chips ----

TEST(HomeChips, InOrderUnderTheirConditions) {
    // The fields behind the expected chips are set explicitly, so a changed default does not break
    // this test. The later blocks alter the same object and rely on the values before them.
    Settings s = settings_default();
    s.hotkey_temp = "Shift+F8";
    s.hotkey_toggle = "Ctrl+F9";
    s.fps = 60;
    s.quality = 15;
    s.stretch = false;
    s.mic = true;
    s.sound = true;
    s.sound_name = "custom";
    // A custom sound without a file reads "Eigener". Once a file is set, as in the last block, its
    // name is shown instead.
    s.sound_file.clear();
    s.overlay = true;
    s.overlay_pos = "tr";
    s.only_in_game = false;
    EXPECT_EQ(home_chips(s), (std::vector<std::string>{"Temp-Clip (24 h) Shift+F8", "Puffer an/aus Strg+F9",
                                                       "60 FPS · Qualität Verlustfrei", "Mikro an", "Sound: Eigener",
                                                       "Einblendung oben rechts", "Puffert auch ohne Spiel"}));

    // Ctrl becomes "Strg" also in front of a second modifier, while Shift keeps its name. The
    // cleared toggle hotkey yields no chip at all rather than an empty one.
    s.hotkey_temp = "Ctrl+Shift+F8";
    s.hotkey_toggle.clear();
    s.stretch = true;
    s.mic = false;
    // Neither "nebelhorn" nor the position "xx" is known: the chips fall back to "Pling" and to
    // the top right corner.
    s.sound_name = "nebelhorn";
    s.overlay_pos = "xx";
    s.only_in_game = true;
    EXPECT_EQ(home_chips(s), (std::vector<std::string>{"Temp-Clip (24 h) Strg+Shift+F8", "60 FPS · Qualität Verlustfrei",
                                                       "Gestreckt", "Sound: Pling", "Einblendung oben rechts"}));

    // Sound and overlay keep a chip that says "aus" when off, whereas a missing hotkey, microphone
    // or stretch simply has none.
    s.hotkey_temp.clear();
    s.sound = false;
    s.overlay = false;
    s.quality = 20;
    EXPECT_EQ(home_chips(s),
              (std::vector<std::string>{"60 FPS · Qualität Klein", "Gestreckt", "Sound aus", "Einblendung aus"}));

    s.sound = true;
    s.sound_name = "custom";
    s.sound_file = "tor.wav";
    s.overlay = true;
    s.overlay_pos = "bl";
    // Both hotkeys are still empty and the microphone is off, so index 0 is the FPS chip, 1 is
    // "Gestreckt", 2 the sound and 3 the overlay.
    const auto chips = home_chips(s);
    EXPECT_EQ(chips[2], "Sound: tor.wav");
    EXPECT_EQ(chips[3], "Einblendung unten links");
}

TEST(HomeChips, OneThatWouldPassTheLimitIsDroppedWithAllAfterIt) {
    const float widths[] = {100, 100, 50, 10};
    // 30..130, 138..238, 246..296 passes 290: dropped, and the small one after it too.
    EXPECT_EQ(chip_lefts(30, 290, widths), (std::vector<float>{30, 138}));
    // The limit is inclusive: the third chip ends at exactly 296 and stays. The fourth would start
    // at 304 and is dropped.
    EXPECT_EQ(chip_lefts(30, 296, widths), (std::vector<float>{30, 138, 246}));
    // Even the first chip, 30..130, passes 100. An empty result is valid, so callers must not
    // expect a first element.
    EXPECT_TRUE(chip_lefts(30, 100, widths).empty());
}

// ---- layout ----

TEST(HomeLayoutRules, HeroAndStatusRow) {
    const HomeLayout l = home_layout(100, 50, 1000);
    EXPECT_EQ(l.hero, (Rect{{100, 50 + 39.5f + 22}, {1100, 50 + 39.5f + 22 + 250}}));
    EXPECT_EQ(l.status_row.min.y, l.hero.max.y + 16);
    // Four equal tiles with gaps of 14 fill the width: (1000 - 3 * 14) / 4 = 239.5, so the first
    // ends at 339.5 and the last at 1100.
    EXPECT_EQ(l.tiles[0], (Rect{{100, l.status_row.min.y}, {339.5f, l.status_row.min.y + 78}}));
    EXPECT_EQ(l.tiles[3].max.x, 1100);

    // The button and the switch are placed from the hero's right edge at 1100: the centre is 120
    // left of it, and the switch ends 70 left of it. Chips must stop at 860, well before the
    // button.
    const HeroLayout h = hero_layout(l.hero);
    EXPECT_EQ(h.save_centre.x, 980);
    EXPECT_EQ(h.save_centre.y, l.hero.min.y + 108);
    EXPECT_EQ(h.save_area.width(), 140);
    EXPECT_EQ(h.chips_limit, 860);
    EXPECT_EQ(h.switch_rect, (Rect{{986, l.hero.max.y - 45}, {1030, l.hero.max.y - 21}}));
}

TEST(HomeGrid, ColumnsAndTileWidth) {
    const struct {
        float w;
        std::size_t n;
        float tile;
    } cases[] = {{200, 1, 200}, {50, 1, 50}, {412, 2, 200}, {972, 4, 234}, {1100, 5, 210.4f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        const GamesGrid g = games_grid(c.w);
        EXPECT_EQ(g.columns, c.n);
        EXPECT_FLOAT_EQ(g.tile_width, c.tile);
    }
}

GameInfo game(std::string id, std::string name, std::string c1 = "#102030") {
    return GameInfo{std::move(id), std::move(name), "G", std::move(c1), "#000000"};
}

ClipInfo clip_of(std::string game_id) {
    ClipInfo c;
    // The path is built before game_id is moved from; swapped, it would be built from a moved-from
    // string. Clips of one game share a path here, yet they are still counted one by one.
    c.path = "/c/" + game_id;
    c.game_id = std::move(game_id);
    return c;
}

TEST(HomeGames, DetectedFirstThenClipsThenName) {
    const std::vector<GameInfo> games{game("a", "alpha"), game("b", "Beta"), game("c", "Gamma"), game("d", "Delta"),
                                      game("e", "epsilon")};
    const std::vector<ClipInfo> clips{clip_of("b"), clip_of("c"), clip_of("c"), clip_of("e")};
    const std::vector<std::string> installed{"a", "d"};
    // d leads with no clips because it is detected, and it appears once although it is also
    // installed. b and e tie at one clip, so the name decides. a is listed only because it is
    // installed.
    const auto list = home_games(games, clips, installed, game("d", "Delta"));
    std::vector<std::string> order;
    for (const auto& [g, n] : list) order.push_back(fmt::format("{}:{}", g.id, n));
    EXPECT_EQ(order, (std::vector<std::string>{"d:0", "c:2", "b:1", "e:1", "a:0"}));
}

TEST(HomeGames, DetectedGameMissingFromTheListIsAdded) {
    const std::vector<GameInfo> games{game("a", "Alpha")};
    const std::vector<ClipInfo> clips{clip_of("a")};
    const auto list = home_games(games, clips, {}, game("neu", "Neu"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].first.id, "neu");
    EXPECT_EQ(list[0].second, 0u);
    EXPECT_EQ(game_tile_subline(0, true), "● Läuft gerade");
    EXPECT_TRUE(home_games(games, {}, {}, std::nullopt).empty()) << "no clips, not installed";
}

TEST(HomeGames, TileTextsAndHeader) {
    EXPECT_EQ(game_tile_subline(1, false), "1 Clip ansehen");
    EXPECT_EQ(game_tile_subline(3, false), "3 Clips ansehen");
    EXPECT_EQ(game_tile_subline(0, false), "Installiert");
    EXPECT_EQ(games_header_count(1), "1 Spiele · installiert oder mit Clips");
}

// ---- the page ----

constexpr float kPad = 8;
constexpr float kWidth = 1280 - 2 * kPad;

// Click positions come from the same layout functions the page is tested with, so a moved control
// does not need new coordinates here. The width passed to hero() and to home_page() must stay the
// same, or clicks land beside their targets.
class HomePage : public ::testing::Test {
protected:
    void SetUp() override {
        h.services.save_clip = [this] { calls.push_back("save"); };
        h.start();
        app().page = Page::Record;
    }
    UiApp& app() { return h.app(); }
    HeroLayout hero() const { return hero_layout(home_layout(kPad, kPad, kWidth).hero); }
    void click(ImVec2 at) {
        h.ui.click(at, [this] {
            home_page(app(), kWidth);
            apply_intents(app(), app().intents);  // as the frame does once the page has drawn
        });
    }

    UiAppHarness h;
    std::vector<std::string> calls;
};

TEST_F(HomePage, SwitchAppliesTheOppositeValue) {
    app().settings.buffer_on = true;
    click(hero().switch_rect.center());
    EXPECT_FALSE(app().settings.buffer_on);
    EXPECT_FALSE(app().toast);
}

TEST_F(HomePage, FailingApplyKeepsTheSettingsAndSaysSo) {
    app().settings.buffer_on = true;
    // The error text must come through unchanged as the toast's detail, and the switch must not
    // keep a value that was never stored.
    h.apply = [](Settings) -> Result<Settings> { return std::unexpected(std::string("settings.json schreibgeschützt")); };
    click(hero().switch_rect.center());
    EXPECT_TRUE(app().settings.buffer_on);
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->title, "Nicht gespeichert");
    EXPECT_EQ(app().toast->detail, "settings.json schreibgeschützt");
    EXPECT_EQ(app().toast->icon, "alert");
    EXPECT_TRUE(app().toast->is_error);
}

TEST_F(HomePage, SaveButtonAndChips) {
    click(hero().save_centre);
    // Comparing the whole list also catches a click that saves twice.
    EXPECT_EQ(calls, std::vector<std::string>{"save"});
    const HeroLayout l = hero();
    click({l.chips_left + 10, (l.chips_top + l.chips_bottom) / 2});
    EXPECT_EQ(app().page, Page::Settings);
}

// The two games cover both kinds of tile: mc has a clip but is not installed, rl is installed
// without clips. Clips sort first, so mc is tile 0 and rl tile 1.
class HomeGamesGrid : public HomePage {
protected:
    void SetUp() override {
        HomePage::SetUp();
        app().games = {game("mc", "Minecraft"), game("rl", "Rocket League")};
        app().installed_game_ids = {"rl"};
        ClipInfo c;
        c.path = "/c/a.mp4";
        c.game_id = "mc";
        app().clips = {c};
        // A filter that differs from both games' ids and from no filter makes an unwanted change
        // visible.
        app().library_page.game_filter = "fav";
    }
    // The grid drawn alone at the page window's corner.
    void click_tile(std::size_t k) {
        const GamesGrid g = games_grid(kWidth);
        // Only the first row can be reached, as y is fixed. At a width of 1264 there are six
        // columns of about 200.7, so tile 1 is clicked at x = 8 + 212.7 + 100.3, about 321.
        const ImVec2 at{kPad + static_cast<float>(k) * (g.tile_width + 12) + g.tile_width / 2, kPad + 31};
        h.ui.click(at, [this] {
            home_games_grid(app(), kWidth);
            apply_intents(app(), app().intents);
        });
    }
};

TEST_F(HomeGamesGrid, TileWithClipsFiltersTheLibrary) {
    click_tile(0);
    EXPECT_EQ(app().library_page.game_filter, std::optional<std::string>("mc"));
    EXPECT_EQ(app().page, Page::Clips);
}

// A click could change the filter or the page, so both are checked against the values from the two
// SetUp methods.
TEST_F(HomeGamesGrid, TileWithoutClipsIsNotClickable) {
    click_tile(1);
    EXPECT_EQ(app().library_page.game_filter, std::optional<std::string>("fav"));
    EXPECT_EQ(app().page, Page::Record);
}

}  // namespace
}  // namespace reelvane::ui
