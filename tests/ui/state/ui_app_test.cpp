// The application object's operations: what a new app starts with, page
// switches, opening a clip, sharing, settings edits, the games list and
// full screen.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "games/catalogue.hpp"
#include "support/harness.hpp"
#include "support/ui_app_harness.hpp"
#include "ui/kit/color.hpp"

namespace reelvane::ui {
namespace {

using test::UiAppHarness;
using namespace std::chrono_literals;

// Fills in only the fields these tests look at; the rest of the ClipInfo keeps its defaults.
// Without a game given, the clip belongs to the desktop.
ClipInfo clip(std::string path, std::string title, double duration, std::string game_id = "desktop",
              std::string game = "Desktop") {
    ClipInfo c;
    c.path = std::move(path);
    c.title = std::move(title);
    c.duration = duration;
    c.game_id = std::move(game_id);
    c.game = std::move(game);
    return c;
}

// Entries are compared in full, arguments included, so "rename /v/a.mp4 Neu" does not match a
// rename to another title.
bool has(const std::vector<std::string>& v, const std::string& s) { return std::count(v.begin(), v.end(), s) > 0; }
long count(const std::vector<std::string>& v, const std::string& s) { return std::count(v.begin(), v.end(), s); }

TEST(UiAppStart, CopiesTheCoreStateAndStartsTheStartUpWorkers) {
    UiAppHarness h;
    // What the app is to copy has to be in place before start(): the settings, the recorder's
    // status, the current game and both lists of games.
    h.connect_cloud();
    RecorderStatus status;
    status.running = true;
    status.fps = 60;
    h.core.status.publish(status);
    h.core.game.set_game(builtin_game_by_id("desktop"));
    h.all_games = {GameInfo{"cs2", "Counter-Strike 2", "CS", "#000000", "#ffffff"}};
    h.installed = {InstalledGame{"", "", GameInfo{"s:foo", "Foo", "F", "#000000", "#000000"}, ""}};

    UiApp& app = h.start();
    EXPECT_EQ(app.settings, h.core.settings.snapshot());
    EXPECT_EQ(app.settings_page.server_edit, "https://clips.example");
    EXPECT_EQ(app.settings_page.token_edit, "geheim");
    EXPECT_EQ(app.status, status);
    EXPECT_EQ(app.current_game, builtin_game_by_id("desktop"));
    EXPECT_EQ(app.games, h.all_games);
    // An installed game contributes only its id here. The list of games above stays as the service
    // gave it, without "Foo".
    EXPECT_EQ(app.installed_game_ids, std::vector<std::string>{"s:foo"});
    EXPECT_EQ(app.page, Page::Clips);
    EXPECT_EQ(app.settings_section, SettingsSection::Recording);
    EXPECT_EQ(app.clip_page.volume, 100u);
    EXPECT_TRUE(app.first_frame);
    EXPECT_EQ(app.hwnd, 0u);
    EXPECT_FALSE(app.shot.folder);
    // Compared as a whole, so the order of the workers counts and an extra one fails the test.
    EXPECT_EQ(h.started, (std::vector<std::string>{"all games", "clip scan", "account quiet", "audio devices",
                                                   "update check"}));

    // The logo at 128 px and the 32 x 1 accent gradient from violet to pink.
    ASSERT_TRUE(app.logo_texture());
    EXPECT_EQ(app.logo_texture()->width, 128);
    EXPECT_EQ(app.grad_texture().width, 32);
    EXPECT_EQ(app.grad_texture().height, 1);
    // Each texture has been asked for twice by now, yet only two were made: they are kept, not
    // built again on every call.
    EXPECT_EQ(h.ui.textures()->made, 2);
}

TEST(UiAppStart, TakesTheScreenshotRequest) {
    UiAppHarness h;
    // The request lies outside the harness and is picked up while the app starts, so it has to be
    // set first.
    screenshot_request().replace(ScreenshotRequest{std::filesystem::path("/tmp/bilder"), true});
    UiApp& app = h.start();
    ASSERT_TRUE(app.shot.folder);
    EXPECT_EQ(*app.shot.folder, "/tmp/bilder");
    EXPECT_TRUE(app.shot.with_update);
    EXPECT_EQ(app.shot.step, 0u);
    // The first step is timed from the harness's clock, not from the real one.
    EXPECT_EQ(app.shot.step_started, h.now);
}

TEST(UiAppNavigate, SharedLinksStartTheirWorkersOnlyWhenArriving) {
    UiAppHarness h;
    UiApp& app = h.start();
    // Starting the app has already logged workers of its own, "account quiet" among them; they
    // must not count here.
    h.started.clear();
    app.navigate(Page::Shared);
    // The second call finds the page already showing and must start nothing.
    app.navigate(Page::Shared);
    EXPECT_EQ(h.started, (std::vector<std::string>{"remote list", "account quiet"}));
    EXPECT_EQ(app.page, Page::Shared);

    h.started.clear();
    app.navigate(Page::Record);
    app.navigate(Page::Record);
    app.navigate(Page::Profiles);
    // One for arriving at Record and one for arriving at Profiles; the repeated Record in between
    // adds none.
    EXPECT_EQ(count(h.started, "all games"), 2) << "the games are read again on arriving at home or profiles";
}

TEST(UiAppNavigate, LeavingTheClipViewSavesTheTitleStopsThePlayerAndLeavesFullScreen) {
    UiAppHarness h;
    // Answers as a successful rename does, with the clip under its new title. The app takes that
    // over in its list and in the open clip, which are checked separately below.
    h.rename = [](const std::string& path, std::string_view title) {
        return Result<ClipInfo>(clip(path, std::string(title), 12));
    };
    UiApp& app = h.start();
    app.clips = {clip("/v/a.mp4", "Alt", 12), clip("/v/b.mp4", "B", 3)};
    app.open_clip(app.clips[0]);
    // Without a window id set_fullscreen does nothing, so it must be set before the next line.
    app.hwnd = h.shell.window_id;
    app.set_fullscreen(true);
    // The blanks around the title are cut off before it is saved: the rename below is logged with
    // plain "Neu".
    app.clip_page.title_edit = "  Neu  ";

    // Within the clip view nothing but the title changes hands.
    app.navigate(Page::Clip);
    EXPECT_TRUE(app.player);
    EXPECT_TRUE(has(h.started, "rename /v/a.mp4 Neu"));
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->title, "Titel gespeichert");
    EXPECT_FALSE(app.toast->is_error);
    EXPECT_EQ(app.clips[0].title, "Neu");
    EXPECT_EQ(app.open_clip_info->title, "Neu");

    h.started.clear();
    app.navigate(Page::Clips);
    EXPECT_FALSE(app.player);
    // The log belongs to the harness, so it can still be read after the app has dropped its
    // player.
    EXPECT_EQ(h.player_log->calls.back(), "stop");
    EXPECT_FALSE(app.fullscreen);
    EXPECT_FALSE(h.shell.topmost);
    EXPECT_TRUE(h.started.empty()) << "the title did not change again, so it is not saved again";
}

TEST(UiAppNavigate, AFailedTitleSaveShowsTheReason) {
    UiAppHarness h;
    h.rename = [](const std::string&, std::string_view) { return Result<ClipInfo>(std::unexpected("Clip nicht gefunden")); };
    UiApp& app = h.start();
    app.open_clip(clip("/v/a.mp4", "Alt", 5));
    app.clip_page.title_edit = "Neu";
    // A failed save does not hold the user back: the page changes all the same, while the open
    // clip keeps its old title.
    app.navigate(Page::Settings);
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->title, "Nicht gespeichert");
    EXPECT_EQ(app.toast->detail, "Clip nicht gefunden");
    EXPECT_EQ(app.toast->icon, "alert");
    EXPECT_EQ(app.open_clip_info->title, "Alt");
    EXPECT_EQ(app.page, Page::Settings);
}

TEST(UiAppOpenClip, SetsTheTrimRangeAndReplacesThePlayer) {
    UiAppHarness h;
    UiApp& app = h.start();
    // Above the player's range on purpose: the player must be given 100.
    app.clip_page.volume = 150;
    // At 0.4 s the clip is shorter than the smallest range, so the end is raised to 1.0; the 12.5
    // s clip further down keeps its real length.
    app.open_clip(clip("/v/kurz.mp4", "Kurz", 0.4));
    EXPECT_EQ(app.page, Page::Clip);
    EXPECT_EQ(app.clip_page.title_edit, "Kurz");
    EXPECT_EQ(app.clip_page.trim_start, 0.0);
    EXPECT_EQ(app.clip_page.trim_end, 1.0) << "at least one second";
    EXPECT_EQ(h.player_log->volume, 100u);
    EXPECT_EQ(h.player_log->seeks, std::vector<double>{0.0});

    app.open_clip(clip("/v/lang.mp4", "Lang", 12.5));
    EXPECT_EQ(app.clip_page.trim_end, 12.5);
    EXPECT_EQ(h.player_log->calls, std::vector<std::string>{"stop"}) << "the first player is stopped";
    EXPECT_TRUE(has(h.started, "player /v/lang.mp4"));
    EXPECT_EQ(app.open_clip_info->path, "/v/lang.mp4");
}

TEST(UiAppBeginShare, WithoutAServerLandsOnTheCloudSettings) {
    const struct {
        const char* name;
        const char* server;
        const char* token;
    } cases[] = {{"no address", "", "geheim"}, {"no token", "https://clips.example", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiAppHarness h;
        Settings s = settings_default();
        s.server_url = c.server;
        s.token = c.token;
        // Stored before the start, because the app works on the copy of the settings it takes
        // then.
        h.core.settings.store(s);
        UiApp& app = h.start();
        h.started.clear();
        app.begin_share("Clip", "Desktop", "desktop", "/v/a.mp4", std::nullopt);
        EXPECT_FALSE(app.share);
        EXPECT_EQ(app.page, Page::Settings);
        EXPECT_EQ(app.settings_section, SettingsSection::Cloud);
        ASSERT_TRUE(app.toast);
        EXPECT_EQ(app.toast->title, "Kein Server verbunden");
        // The same hint appears in both cases, also when the address is there and only the token
        // is missing.
        EXPECT_EQ(app.toast->detail, "Trag zuerst deine Server-Adresse ein");
        EXPECT_TRUE(app.toast->is_error);
        EXPECT_TRUE(h.started.empty()) << "no upload, no account request";
    }
}

TEST(UiAppBeginShare, AsksForAFileOrOpensThePanel) {
    UiAppHarness h;
    h.connect_cloud();
    UiApp& app = h.start();
    // Given so that the test can see it passed on: it comes back in the entry of the file dialog.
    app.hwnd = 0x4200001;
    h.started.clear();

    // Without a path there is nothing to share yet, so the dialog comes first and the panel stays
    // closed.
    app.begin_share("Datei", "", "", std::nullopt, std::nullopt);
    EXPECT_EQ(h.started, std::vector<std::string>{"file dialog 0 0x4200001"});
    EXPECT_EQ(app.file_dialog_kind, FileDialogKind::Video);
    EXPECT_FALSE(app.share);

    h.started.clear();
    app.begin_share("Clip", "Minecraft", "minecraft", "/v/a.mp4", "/v/.tarnwick/a.mp4.jpg");
    ASSERT_TRUE(app.share);
    EXPECT_EQ(app.share->title, "Clip");
    EXPECT_EQ(app.share->game, "Minecraft");
    EXPECT_EQ(app.share->game_id, "minecraft");
    EXPECT_EQ(app.share->path, "/v/a.mp4");
    EXPECT_EQ(app.share->thumbnail, "/v/.tarnwick/a.mp4.jpg");
    EXPECT_EQ(app.share->stage, ShareState::Stage::Ready);
    EXPECT_EQ(app.share->started, h.now);
    ASSERT_TRUE(app.share->progress);
    // The panel starts with a progress object of its own at zero, before any upload exists.
    EXPECT_EQ(app.share->progress->load(), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
    // Opening the panel asks for the account again, but uploads nothing by itself.
    EXPECT_EQ(h.started, std::vector<std::string>{"account quiet"});
}

TEST(UiAppEditSettings, AppliesACopyAndKeepsTheOldOnFailure) {
    UiAppHarness h;
    UiApp& app = h.start();
    h.apply = [](Settings s) {
        // The app must take over what comes back, not the copy it edited: 500 goes in, 240 comes
        // out and is what the app then shows.
        s.fps = std::min<std::uint32_t>(s.fps, 240);  // the core normalises
        return Result<Settings>(std::move(s));
    };
    EXPECT_TRUE(app.edit_settings([](Settings& s) { s.fps = 500; }));
    EXPECT_EQ(app.settings.fps, 240u);

    h.apply = [](Settings) { return Result<Settings>(std::unexpected("Einstellungen speichern: Datenträger voll")); };
    EXPECT_FALSE(app.edit_settings([](Settings& s) { s.fps = 30; }));
    // Still the value of the first edit: the refused 30 was written only to a copy.
    EXPECT_EQ(app.settings.fps, 240u);
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->title, "Nicht gespeichert");
    EXPECT_EQ(app.toast->detail, "Einstellungen speichern: Datenträger voll");
    EXPECT_EQ(app.toast->icon, "alert");
}

TEST(UiAppRefreshGames, AddsTheGamesOnlyClipsKnow) {
    UiAppHarness h;
    h.all_games = {GameInfo{"cs2", "Counter-Strike 2", "CS", "#000000", "#ffffff"},
                   GameInfo{"s:listed", "Listed", "L", "#000000", "#ffffff"}};
    h.installed = {InstalledGame{"", "", GameInfo{"s:inst", "Inst", "I", "#000000", "#000000"}, ""}};
    UiApp& app = h.start();
    // The list was built at the start, when there were no clips, so the games these clips bring
    // appear only after the refresh below.
    app.clips = {
        clip("/v/1.mp4", "1", 1, "s:hollowknight", "Hollow Knight"),
        clip("/v/2.mp4", "2", 1, "cs2", "Counter-Strike 2"),          // built in
        clip("/v/3.mp4", "3", 1, "s:listed", "Listed"),               // already listed
        clip("/v/4.mp4", "4", 1, "s:noname", ""),                      // no name
        clip("/v/5.mp4", "5", 1, "s", "Kurz"),                         // too short
        clip("/v/6.mp4", "6", 1, "s:hollowknight", "Hollow Knight"),  // once only
        clip("/v/7.mp4", "7", 1, "s:celeste", "Celeste"),
    };
    app.refresh_games();
    // The two listed games plus Hollow Knight and Celeste, added behind them in the order of the
    // clips.
    ASSERT_EQ(app.games.size(), 4u);
    EXPECT_EQ(app.games[2].id, "s:hollowknight");
    EXPECT_EQ(app.games[2].name, "Hollow Knight");
    EXPECT_EQ(app.games[3].id, "s:celeste");
    EXPECT_EQ(app.installed_game_ids, std::vector<std::string>{"s:inst"});

    EXPECT_EQ(find_game(app.games, "s:celeste", {}).name, "Celeste");
    EXPECT_EQ(find_game(app.games, "minecraft", {}).id, "minecraft") << "a built-in game not in the list";
    // "s:inst" is not in the app's list, so it can only be found through the installed games
    // passed as the last argument.
    EXPECT_EQ(find_game(app.games, "s:inst", h.services.installed_games).name, "Inst");
    // An id that no source knows falls back to the desktop, so the caller still gets a game.
    EXPECT_EQ(find_game(app.games, "s:unbekannt", h.services.installed_games).id, "desktop");
    EXPECT_EQ(game_id_by_name(app.games, "Celeste"), "s:celeste");
    EXPECT_EQ(game_id_by_name(app.games, "Nirgends"), "");
}

TEST(UiAppFullscreen, MaximisedRoundTripOnTheNearestMonitor) {
    UiAppHarness h;
    UiApp& app = h.start();
    // Two monitors side by side with different sizes. The window starts at x = 2000, wholly on the
    // second, so full screen must take that one's position and size.
    h.shell.screens = {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
    h.shell.rect = {2000, 100, 1280, 800};
    h.shell.maximized = true;

    app.set_fullscreen(true);
    EXPECT_FALSE(app.fullscreen) << "nothing before the first frame has named the window";
    EXPECT_TRUE(h.shell.calls.empty());

    app.hwnd = h.shell.window_id;
    app.set_fullscreen(true);
    EXPECT_TRUE(app.fullscreen);
    // A maximised window is restored first and only then placed over the monitor.
    EXPECT_EQ(h.shell.calls, (std::vector<std::string>{"restore", "place topmost"}));
    // 1440 less the one pixel gives 1439; position and width are the monitor's own.
    EXPECT_EQ(h.shell.rect, (WindowRect{1920, 0, 2560, 1439})) << "one pixel short of the monitor's height";
    app.set_fullscreen(true);
    // Running again would take the full screen place for the one to return to, so a repeated call
    // must not touch the window.
    EXPECT_EQ(h.shell.calls.size(), 2u) << "already on";

    app.set_fullscreen(false);
    EXPECT_FALSE(app.fullscreen);
    // The way back runs in the opposite order: the old place first, then maximised, so that
    // restoring the window later leads to the old place.
    EXPECT_EQ(h.shell.calls, (std::vector<std::string>{"restore", "place topmost", "place", "maximize"}));
    EXPECT_EQ(h.shell.rect, (WindowRect{2000, 100, 1280, 800}));
    EXPECT_FALSE(h.shell.topmost);
    EXPECT_FALSE(app.saved_window.zoomed) << "the zoomed state is forgotten";

    // Leaving full screen with nothing remembered: the default place.
    app.fullscreen = true;
    // The flag was set by hand, so no place was saved for this round. The window must not go back
    // to x = 2000 from the round before, but to 100, 100 at 1280 x 800.
    h.shell.calls.clear();
    app.set_fullscreen(false);
    EXPECT_EQ(h.shell.calls, std::vector<std::string>{"place"});
    EXPECT_EQ(h.shell.rect, (WindowRect{100, 100, 1280, 800}));
}

// The app's workers end before any of it goes: one that ignores the stop
// is waited for (it reads the app at its end, which ASAN would report once
// the app is freed); one that waits for the stop is told to end.
TEST(UiAppWorkers, ClosingTheAppWaitsForEveryWorkerItStarted) {
    UiAppHarness h;
    // Atomic because the workers are already running when start() returns and the pointer is
    // stored. The scan worker can therefore still find it null and then uses the scan number it
    // was given.
    std::atomic<UiApp*> app = nullptr;
    std::atomic<bool> scan_started = false;
    std::atomic<bool> scan_ended = false;
    std::atomic<bool> account_stopped = false;
    h.services.clip_scan = [&](ThreadGroup& workers, Sender<UiMsg> tx, std::uint64_t scan) {
        // This worker does not look at its stop token, so nothing can shorten it; closing has to
        // wait out the 300 ms.
        workers.start("langsame-suche", [&, tx = std::move(tx), scan](std::stop_token) {
            scan_started = true;
            std::this_thread::sleep_for(300ms);
            const UiApp* const seen = app.load();
            (void)tx.try_send(ClipList{{}, seen ? seen->clip_scans_started : scan});
            scan_ended = true;
        });
    };
    h.services.account = [&](ThreadGroup& workers, Sender<UiMsg>, bool) {
        workers.start("wartet-auf-stopp", [&](std::stop_token stop) {
            // The sleep returns false when it was cut short by a stop. Without that request the
            // worker would hold up the closing for an hour.
            account_stopped = !sleep_unless_stopped(stop, 1h);
        });
    };
    app = &h.start();
    // Closing must find the scan worker under way; otherwise the test would not show that a
    // running worker is waited for.
    ASSERT_TRUE(test::wait_until([&] { return scan_started.load(); }, 10s));
    h.close_app();
    // Set as the worker's last step, so it is true here only if closing waited for the worker.
    EXPECT_TRUE(scan_ended) << "the app went before its scan worker ended";
    EXPECT_TRUE(account_stopped) << "the waiting worker was not asked to stop";
    // The app is gone after closing; the pointer must not outlive it.
    app = nullptr;
}

TEST(NearestMonitor, MostOverlapElseClosest) {
    // The second screen lies to the right of the first, the third below it.
    const std::vector<WindowRect> screens = {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}, {0, 1080, 1920, 1080}};
    const struct {
        const char* name;
        WindowRect window;
        std::optional<std::size_t> want;
    } cases[] = {
        {"inside the first", {100, 100, 800, 600}, 0},
        {"mostly on the second", {1500, 100, 1280, 800}, 1},
        {"mostly on the third", {100, 900, 800, 600}, 2},
        {"off to the right, nearest the second", {5000, 200, 100, 100}, 1},
        {"far below, nearest the third", {300, 4000, 100, 100}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Overlap decides first: the window at x = 1500, 1280 wide, has 420 columns on the first
        // screen and 860 on the second. The last two windows touch no screen, so the distance
        // decides: x = 5000 is closest to the second screen, which ends at 3840, and y = 4000 to
        // the third, which ends at 2160.
        const auto got = nearest_monitor(c.window, screens);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, screens[*c.want]);
    }
    // With no screens there is nothing to choose, so the result is empty rather than some default
    // rectangle.
    EXPECT_FALSE(nearest_monitor({0, 0, 10, 10}, {}));
}

}  // namespace
}  // namespace reelvane::ui
