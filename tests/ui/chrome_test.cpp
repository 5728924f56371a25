// The window's chrome: its geometry, the game list, the status pill, the
// cloud card, the navigation rows, the resize border, and what the title
// bar, the window buttons and the navigation do when clicked or dragged.

#include <gtest/gtest.h>

#include "support/recording_painter.hpp"
#include "support/ui_app_harness.hpp"
#include "ui/chrome.hpp"
#include "ui/state/ui_app.hpp"
#include "ui/window_moves.hpp"

namespace reelvane::ui {
namespace {

using test::Drawn;
using test::RecordingPainter;

// Sets only path, title and game id and leaves the other fields at their defaults. The title is
// copied from c.path, not from the parameter, because the parameter has already been moved from by
// then.
ClipInfo clip_of(std::string path, std::string game_id) {
    ClipInfo c;
    c.path = std::move(path);
    c.title = c.path;
    c.game_id = std::move(game_id);
    return c;
}

// Every game made here carries the short text "RR", which the navigation row test looks for as the
// sign that a game's tile was drawn.
GameInfo game(std::string id, std::string name, std::string colour) { return {std::move(id), std::move(name), "RR", std::move(colour), "#000000"}; }

// The three window buttons are squares of 46, the height of the title bar, and end at the right
// edge: 1280 - 3 * 46 = 1142. The frame tests further down click at positions taken from these
// numbers, so a changed measure here has to be carried over there.
TEST(ChromeGeometry, At1280x800) {
    const ChromeGeometry g = chrome_geometry(Rect{{0, 0}, {1280, 800}}, false);
    EXPECT_EQ(g.title_bar, (Rect{{0, 0}, {1280, 46}}));
    EXPECT_EQ(g.nav, (Rect{{0, 46}, {240, 800}}));
    EXPECT_EQ(g.content, (Rect{{240, 46}, {1280, 800}}));
    EXPECT_EQ(g.window_buttons[0], (Rect{{1142, 0}, {1188, 46}}));
    EXPECT_EQ(g.window_buttons[1], (Rect{{1188, 0}, {1234, 46}}));
    EXPECT_EQ(g.window_buttons[2], (Rect{{1234, 0}, {1280, 46}}));
    EXPECT_EQ(g.first_row_y, 62);
    // Four navigation rows of 41 follow the first row at 62, then 18 + 22 of space before the
    // list: 62 + 164 + 40 = 266. NavigationClicksTakeEffect uses 266 as the top of the first game
    // row.
    EXPECT_EQ(g.game_list_y, 62 + 4 * 41 + 18 + 22);
    EXPECT_EQ(g.settings_row_y, 746);
    // The card is 64 high and ends at 738, 8 above the settings row at 746.
    EXPECT_EQ(g.cloud_card, (Rect{{12, 674}, {228, 738}}));
    EXPECT_FALSE(g.update_card);

    const ChromeGeometry u = chrome_geometry(Rect{{0, 0}, {1280, 800}}, true);
    ASSERT_TRUE(u.update_card);
    // 132 high, ending at 666 and so 8 above the cloud card, which starts at 674. The room comes
    // out of the game list, whose space shrinks from 674 - 266 = 408 to 534 - 266 = 268.
    EXPECT_EQ(*u.update_card, (Rect{{12, 534}, {228, 666}})) << "directly above the cloud card";
    EXPECT_EQ(u.settings_row_y, 746) << "an update moves nothing but the game rows";
    EXPECT_EQ(u.cloud_card, g.cloud_card);
}

// The row count is what fits between the start of the list and the topmost card. At height 800
// that is 408 without an update, just short of ten rows of 41 (410), so 9; with an update it is
// 268, which holds 6 rows (246). At height 300 there is no room left at all, and the unsigned
// count has to stop at 0 instead of wrapping round to a huge number.
TEST(ChromeGeometry, GameRowsThatFit) {
    const struct {
        float height;
        bool update;
        std::size_t rows;
    } cases[] = {{800, false, 9}, {800, true, 6}, {620, true, 1}, {560, true, 0}, {300, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << (c.update ? " with update" : ""));
        EXPECT_EQ(chrome_geometry(Rect{{0, 0}, {1280, c.height}}, c.update).game_rows, c.rows);
    }
}

// Minecraft and Robrun both have two clips. Robrun reaches its second clip earlier (c before d),
// but Minecraft was seen first (a before b), and that decides the tie. Clip e has an empty game id
// and forms no group, while "desktop" counts as a game like the others.
TEST(GameGroups, MostClipsFirstEqualCountsKeepFirstAppearance) {
    const std::vector<ClipInfo> clips = {clip_of("a", "minecraft"), clip_of("b", "robrun"), clip_of("c", "robrun"),
                                         clip_of("d", "minecraft"), clip_of("e", ""),       clip_of("f", "desktop"),
                                         clip_of("g", "valo"),      clip_of("h", "valo"),   clip_of("i", "valo")};
    EXPECT_EQ(game_groups(clips), (std::vector<GameGroup>{{"valo", 3}, {"minecraft", 2}, {"robrun", 2}, {"desktop", 1}}));
    EXPECT_TRUE(game_groups({}).empty());
    // A count of 0 becomes an empty text here, in nav_badge. nav_item itself draws whatever badge
    // text it is given, even "0".
    EXPECT_EQ(nav_badge(0), "");
    EXPECT_EQ(nav_badge(12), "12");
}

// The four cases are the combinations of game known or not and buffer running or not. The border
// takes the game's colour, and the glow appears, only when both hold; in the other three cases the
// border is the plain veil.
TEST(StatusPill, TextsBordersAndDot) {
    const GameInfo robrun = game("robrun", "Robrun", "#33aaff");
    const Color blue = rgb(0x33, 0xaa, 0xff);
    const struct {
        const char* name;
        std::optional<GameInfo> game;
        bool running;
        std::string first, second;
        Color border;
        bool glow;
    } cases[] = {
        {"nothing", std::nullopt, false, "Kein Spiel erkannt", "", white_veil(30), false},
        {"buffer without game", std::nullopt, true, "Puffer 45 s", "", white_veil(30), false},
        {"game, buffer off", robrun, false, "Robrun", " · Puffer aus", white_veil(30), false},
        {"game, buffer on", robrun, true, "Robrun", " · Puffer 45 s", color_alpha(blue, 0.55f), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 45 is the buffer length in seconds that turns up in the texts as "Puffer 45 s".
        const StatusPill pill = status_pill(c.game, c.running, 45);
        EXPECT_EQ(pill.first, c.first);
        EXPECT_EQ(pill.second, c.second);
        EXPECT_EQ(pill.border, c.border);
        EXPECT_EQ(pill.glow, c.glow);
        EXPECT_EQ(pill.live, c.running);
        // Without a game the first text takes the colour of the running state, which the check
        // below covers, so the game's colour is compared only when there is a game.
        if (c.game) {
            EXPECT_EQ(pill.first_color, blue);
        }
        // The last text shown tells the state: primary colour while the buffer runs, secondary
        // while it does not. That is the second text if there is one, otherwise the first.
        EXPECT_EQ(pill.second.empty() ? pill.first_color : pill.second_color,
                  c.running ? palette::kTextPrimary : palette::kTextSecondary);
    }
}

TEST(StatusPill, PaintedCentredWithItsDot) {
    test::HeadlessUi ui;
    // Paints the title bar alone into a fresh recorder, so each pill is examined without leftovers
    // of the one before. It is called inside ui.frame, within a running frame of the headless
    // interface.
    const auto paint = [](const StatusPill& pill) {
        RecordingPainter p;
        paint_title_bar(p, chrome_geometry(Rect{{0, 0}, {1280, 800}}, false), std::nullopt, pill);
        return p;
    };
    RecordingPainter idle;
    ui.frame([&] { idle = paint(status_pill(std::nullopt, false, 30)); });
    const float w = RecordingPainter::width_of("Kein Spiel erkannt", 12);
    // 640 is the middle of the 1280 wide window and 23 the middle of the 46 high title bar. The
    // last argument is the width of the second text, 0 here as that text is empty.
    const Rect pill = pill_rect(640, 23, w, 0);
    // The 42 beside the text are 27 to its left, where the dot sits, and 15 to its right. The pill
    // is 28 high, 9 to 37, around the centre line at 23.
    EXPECT_EQ(pill, (Rect{{640 - (w + 42) / 2, 9}, {640 + (w + 42) / 2, 37}}));
    // The title bar may draw other circles and outlines too, so the loops look for one that
    // matches in place and colour and do not depend on the drawing order.
    bool grey_dot = false, border = false;
    for (const Drawn* d : idle.of_kind(Drawn::CircleFilled))
        grey_dot |= d->a.x == pill.min.x + 15 && d->a.y == 23 && d->radius == 4 && d->color == palette::kTextMuted;
    for (const Drawn* d : idle.of_kind(Drawn::RectStroke)) border |= d->rect == pill && d->color == white_veil(30);
    EXPECT_TRUE(grey_dot);
    EXPECT_TRUE(border);
    ASSERT_NE(idle.find_text("Kein Spiel erkannt"), nullptr);
    EXPECT_EQ(idle.find_text("Kein Spiel erkannt")->rect.min.x, pill.min.x + 27);
    EXPECT_EQ(idle.find_text("Reelvane")->rect.min.x, 56);

    RecordingPainter off;
    ui.frame([&] { off = paint(status_pill(game("robrun", "Robrun", "#33aaff"), false, 30)); });
    EXPECT_TRUE(off.of_kind(Drawn::BlurredRect).empty()) << "no coloured shadow while the buffer is off";
    const Drawn* name = off.find_text("Robrun");
    const Drawn* rest = off.find_text(" · Puffer aus");
    ASSERT_TRUE(name && rest);
    EXPECT_EQ(rest->rect.min.x, name->rect.max.x) << "the second text follows the first";
    bool veil_border = false;
    for (const Drawn* d : off.of_kind(Drawn::RectStroke)) veil_border |= d->color == white_veil(30);
    EXPECT_TRUE(veil_border);
}

// A quota of 0 must give 100 percent without a division by zero, and 5 GB used of 1 GB is held at
// 100 although the detail line still tells the real figures. Two of three bytes are 66.67 percent:
// the percent value stays unrounded, only the gauge text becomes "67%".
TEST(CloudCard, GaugeAndDetail) {
    const struct {
        const char* name;
        std::optional<Account> account;
        float percent;
        std::string gauge, detail;
    } cases[] = {
        {"no account", std::nullopt, 0, "–", "Nicht verbunden"},
        {"half", Account{"mira", 512ull << 20, 1024ull << 20}, 50, "50%", "512 MB / 1,00 GB"},
        {"quota 0", Account{"mira", 3, 0}, 100, "100%", "0 KB / 0 KB"},
        {"over quota", Account{"mira", 5ull << 30, 1ull << 30}, 100, "100%", "5,00 GB / 1,00 GB"},
        {"rounded", Account{"mira", 2, 3}, 200.0f / 3, "67%", "0 KB / 0 KB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CloudCardText t = cloud_card_text(c.account);
        EXPECT_FLOAT_EQ(t.percent, c.percent);
        EXPECT_EQ(t.gauge, c.gauge);
        EXPECT_EQ(t.detail, c.detail);
    }
}

TEST(NavItem, RowsStepBy41WithTheirLooks) {
    test::HeadlessUi ui;
    RecordingPainter p;
    // The texture number is arbitrary. Nothing is rendered; the test compares only the rectangle
    // and tint of the recorded image.
    const TextureRef grad{reinterpret_cast<ImTextureID>(std::uintptr_t{7}), 32, 1};
    // nav_item takes y by reference and moves it to the next row, so the three calls below stack
    // without the test adding anything. Three rows make 62 + 3 * 41 = 185.
    float y = 62;
    const GameInfo g = game("robrun", "Robrun", "#33aaff");
    ui.frame([&] {
        nav_item(p, 12, 228, grad, y, "grid", nullptr, "Clips", "3", true, false);
        nav_item(p, 12, 228, grad, y, "rec", nullptr, "Aufnahme", "", false, true);
        nav_item(p, 12, 228, grad, y, std::nullopt, &g, "Robrun", "0", false, false);
    });
    EXPECT_EQ(y, 62 + 3 * 41);

    const Drawn* clips = p.find_text("Clips");
    ASSERT_NE(clips, nullptr);
    EXPECT_EQ(clips->color, kWhite) << "active label";
    EXPECT_EQ(clips->rect.min.x, 12 + 42);
    EXPECT_FLOAT_EQ(clips->rect.center().y, 62 + 19);
    const Drawn* badge = p.find_text("3");
    ASSERT_NE(badge, nullptr);
    // The badge is aligned by its right end, 12 inside the row, so a longer count grows to the
    // left.
    EXPECT_EQ(badge->rect.max.x, 228 - 12);
    EXPECT_EQ(badge->color, white_veil(191));
    const auto images = p.of_kind(Drawn::Image);
    ASSERT_FALSE(images.empty());
    // The gradient has to be the first image drawn, since whatever is painted later lies on top of
    // it. The row is 38 high, 62 to 100, which leaves 3 of the step of 41 as a gap.
    EXPECT_EQ(images.front()->rect, (Rect{{12, 62}, {228, 100}})) << "the gradient fills the active row";
    EXPECT_EQ(images.front()->color, white_veil(48));

    EXPECT_EQ(p.find_text("Aufnahme")->color, palette::kTextSecondary);
    // The recorder row is the second one: its top is 62 + 41 = 103 and its middle 103 + 19 = 122,
    // with the dot 16 inside the right end.
    bool live = false;
    for (const Drawn* d : p.of_kind(Drawn::CircleFilled))
        live |= d->a.x == 228 - 16 && d->a.y == 103 + 19 && d->radius == 3.5f && d->color == palette::kAlert;
    EXPECT_TRUE(live) << "the live dot of a running recorder";
    EXPECT_NE(p.find_text("RR"), nullptr) << "a game row shows the game's tile";
    EXPECT_NE(p.find_text("0"), nullptr) << "badges are the caller's text";
}

// Points near a corner lie within reach of two edges, and the corner must win: {2, 2} gives zone
// 4, not 0 or 2. Zones 0 to 3 are left, right, top and bottom; 4 to 7 are top-left, top-right,
// bottom-left and bottom-right. The middle of the window belongs to no zone.
TEST(ResizeZones, CornersLieAboveEdges) {
    const Rect root{{0, 0}, {1280, 800}};
    const struct {
        ImVec2 at;
        std::optional<std::size_t> zone;
    } cases[] = {{{2, 2}, 4},     {{640, 2}, 2},   {{1278, 3}, 5},   {{3, 400}, 0}, {{1277, 400}, 1},
                 {{640, 797}, 3}, {{8, 795}, 6},   {{1275, 795}, 7}, {{640, 400}, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        EXPECT_EQ(resize_zone_at(root, c.at), c.zone);
    }
}

TEST(WindowMoves, ManagerCodesAndTheProgramsOwnDrag) {
    using D = ResizeDirection;
    // The window manager counts the directions clockwise from the top-left corner: 0 there, 1 for
    // the top, 3 for the right edge, round to 7 for the left. This numbering differs from that of
    // resize_zone_at, so the two must not be mixed.
    const std::pair<D, int> codes[] = {{D::West, 7},      {D::East, 3},      {D::North, 1},     {D::South, 5},
                                       {D::NorthWest, 0}, {D::NorthEast, 2}, {D::SouthWest, 6}, {D::SouthEast, 4}};
    for (const auto& [d, code] : codes) EXPECT_EQ(moveresize_direction(d), code);

    // The right edge lies at 320 + 1280 = 1600 and the bottom at 140 + 800 = 940. Pulling the west
    // edge by 500 would leave a width of 780; it is held at 960 and x becomes 1600 - 960 = 640, so
    // the right edge stays put. The north edge does the same: 940 - 620 = 320.
    const WindowRect start{320, 140, 1280, 800};
    const struct {
        const char* name;
        int dx, dy;
        std::optional<D> direction;
        WindowRect want;
    } cases[] = {
        {"move", -100, 35, std::nullopt, {220, 175, 1280, 800}},
        {"grow from the bottom-right", 100, 50, D::SouthEast, {320, 140, 1380, 850}},
        {"shrink below the minimum", -400, -300, D::SouthEast, {320, 140, 960, 620}},
        {"west edge keeps the right edge", 500, 0, D::West, {640, 140, 960, 800}},
        {"north-west grows up and left", -20, -10, D::NorthWest, {300, 130, 1300, 810}},
        {"north edge stops at the minimum", 0, 400, D::North, {320, 320, 1280, 620}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dragged_rect(start, c.dx, c.dy, c.direction, 960, 620), c.want);
    }
}

// The chrome inside the whole frame, over the fake shell.
class ChromeFrame : public ::testing::Test {
protected:
    void SetUp() override { app = &h.start(); }
    void click(ImVec2 at) { h.click(at); }
    // Press, movement and release each get frames of their own, because the interface compares the
    // mouse state from frame to frame. If they fell into one frame, the press would never be seen
    // at its starting point and no drag would begin.
    void drag(ImVec2 from, ImVec2 to) {
        h.ui.move_mouse(from);
        h.frame();
        h.ui.mouse_down();
        h.frame();
        h.ui.move_mouse(to);
        h.frame();
        h.frame();
        h.ui.mouse_up();
        h.frame();
    }
    // Compares whole entries, so a resize has to be asked for together with its direction number.
    bool called(std::string_view what) const {
        return std::find(h.shell.calls.begin(), h.shell.calls.end(), what) != h.shell.calls.end();
    }
    test::UiAppHarness h;
    // Points into h and is null until SetUp has run, so it is valid just as long as the fixture.
    UiApp* app = nullptr;
};

TEST_F(ChromeFrame, NavigationClicksTakeEffect) {
    // Starting the app may already have started work. Clearing the list makes sure that the
    // "remote list" found below comes from the click.
    h.started.clear();
    click({100, 62 + 2 * 41 + 19});  // "Geteilt"
    EXPECT_EQ(app->page, Page::Shared);
    EXPECT_NE(std::find(h.started.begin(), h.started.end(), "remote list"), h.started.end());
    click({100, 746 + 19});  // "Einstellungen"
    EXPECT_EQ(app->page, Page::Settings);
    click({100, 674 + 32});  // the cloud card
    EXPECT_EQ(app->page, Page::Settings);
    // The settings page was already open, so only the section shows that the card's click did
    // anything.
    EXPECT_EQ(app->settings_section, SettingsSection::Cloud);

    // Two clips of "valo" against one of "robrun" put "valo" into the first row, although "robrun"
    // comes first in the list.
    app->clips = {clip_of("/v/a.mp4", "robrun"), clip_of("/v/b.mp4", "valo"), clip_of("/v/c.mp4", "valo")};
    click({100, 266 + 19});  // the first game row: most clips
    EXPECT_EQ(app->page, Page::Clips);
    EXPECT_EQ(app->library_page.game_filter, std::optional<std::string>("valo"));
    click({100, 62 + 19});  // "Clips"
    EXPECT_FALSE(app->library_page.game_filter) << "all clips again";
}

TEST_F(ChromeFrame, WindowButtonsAndTitleBar) {
    click({1142 + 23, 23});
    EXPECT_TRUE(called("minimize"));
    h.shell.minimized = false;  // a minimised window draws nothing
    click({1188 + 23, 23});
    EXPECT_TRUE(h.shell.maximized);
    click({1188 + 23, 23});
    EXPECT_FALSE(h.shell.maximized);

    click({400, 20});
    click({400, 20});
    EXPECT_TRUE(h.shell.maximized) << "a double click on the title bar maximises";
    // A third click soon after the second would be counted as part of the same series and not as
    // the start of a new double click. Moving away and letting time pass ends the series.
    h.ui.move_mouse({400, 300});
    for (int i = 0; i < 30; ++i) h.frame();  // past the double-click time
    click({400, 20});
    click({400, 20});
    EXPECT_FALSE(h.shell.maximized) << "and restores";

    drag({400, 20}, {600, 200});
    EXPECT_TRUE(called("drag"));

    // This comes last because the click hides the window, and a hidden window draws no chrome that
    // could be clicked.
    click({1234 + 23, 23});
    EXPECT_FALSE(h.shell.visible) << "x hides the window to the tray";
    EXPECT_TRUE(called("hide"));
}

// The double click's second press moves the window (maximised or restored)
// while the button is still down: the pointer then lies elsewhere in the
// window, which must not drag the window away from where it was put.
TEST_F(ChromeFrame, ADoubleClickOnTheTitleBarStartsNoDrag) {
    click({400, 20});
    // The second press is left held. The window has to be maximised on the press itself, which the
    // assertion checks before the pointer moves on.
    h.ui.mouse_down();
    h.frame();
    ASSERT_TRUE(h.shell.maximized);
    h.ui.move_mouse({700, 320});
    h.frame();
    h.frame();
    h.ui.mouse_up();
    h.frame();
    EXPECT_FALSE(called("drag"));
    EXPECT_TRUE(h.shell.maximized);
}

TEST(ChromeCloseButton, HidesToTheTrayOnlyWhereTheDesktopShowsTheIcon) {
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "tray icon shown" : "no tray icon");
        test::UiAppHarness h;
        int quits = 0;
        // The services are set before start(), and each case has a harness of its own, so the
        // calls of one case cannot satisfy the other.
        h.services.tray_icon_shown = [tray] { return tray; };
        h.services.quit_program = [&quits] { ++quits; };
        h.start();
        h.click({1234 + 23, 23});
        const auto& calls = h.shell.calls;
        const bool hidden = std::find(calls.begin(), calls.end(), "hide") != calls.end();
        EXPECT_EQ(hidden, tray);
        EXPECT_EQ(h.shell.visible, !tray);
        EXPECT_EQ(h.shell.minimized, !tray) << "without a tray the task bar keeps the window";
        EXPECT_EQ(quits, 0) << "our own x never quits";
    }
}

TEST_F(ChromeFrame, ResizeBorderOnlyWhileNotMaximised) {
    // The point lies 3 inside both the right and the bottom edge, so it is in the corner zone and
    // asks for SouthEast, not for one of the two edges.
    drag({1277, 797}, {1400, 900});
    EXPECT_TRUE(called("resize " + std::to_string(static_cast<int>(ResizeDirection::SouthEast))));
    drag({2, 400}, {-50, 400});
    EXPECT_TRUE(called("resize " + std::to_string(static_cast<int>(ResizeDirection::West))));

    h.shell.calls.clear();
    h.shell.maximized = true;
    drag({1277, 797}, {1400, 900});
    // No direction may be asked for, so the text is compared only at its beginning: rfind with
    // position 0 finds "resize" at the start of the entry or not at all.
    for (const auto& c : h.shell.calls) EXPECT_EQ(c.rfind("resize", 0), std::string::npos) << c;
}

}  // namespace
}  // namespace reelvane::ui
