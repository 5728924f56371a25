// The screenshot walk: its step table and settling times, the perf.txt
// lines, the switches, the walk itself over the fake shell (pictures asked
// for and saved, the steps' set-up, the demonstration profile taken out
// again, the walk without pictures, the hold and the close), and the PNG.

#include <gtest/gtest.h>

#include <fmt/format.h>
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <map>
#include <thread>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_app_harness.hpp"
#include "ui/shot_walk.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Steps count from 0. The library at step 0 and the open clip at step 13 get 2500 ms to settle,
// the others 900 ms.
TEST(ShotPages, StepsAndTheirSettlingTimes) {
    EXPECT_EQ(SHOT_PAGES.size(), 15u);
    EXPECT_EQ(SHOT_PAGES.front(), "clips");
    EXPECT_EQ(SHOT_PAGES[13], "clip");
    EXPECT_EQ(SHOT_PAGES.back(), "update");
    for (std::size_t i = 0; i < SHOT_PAGES.size(); ++i) {
        SCOPED_TRACE(SHOT_PAGES[i]);
        EXPECT_EQ(shot_settle_time(i), (i == 0 || i == 13) ? 2500ms : 900ms);
    }
    EXPECT_EQ(shot_page_name(4, false), "shared");
    // Index 15 is one past the table, the state after the last step. Only there does the flag
    // choose the name.
    EXPECT_EQ(shot_page_name(15, true), "z-abspielen");
    EXPECT_EQ(shot_page_name(15, false), "z-uebersicht");
}

TEST(PerfText, LinesAndMemory) {
    // The fields are name, frame count, summed seconds and longest frame in seconds. 0.15 s over
    // 30 frames prints as a mean of 5.00 ms, and 0.010 s as a maximum of 10.00 ms.
    EXPECT_EQ(perf_line({"clips", 30, 0.15f, 0.010f}), "clips             30 Bilder  Ø  5.00 ms  max  10.00 ms");
    // Values wider than their column push the line out and are not cut: 1.5 s prints as 1500.00.
    EXPECT_EQ(perf_line({"set-feedback", 123456, 123.456f, 1.5f}),
              "set-feedback   123456 Bilder  Ø  1.00 ms  max 1500.00 ms");
    // Each entry ends with a newline, and the memory line comes last without one.
    EXPECT_EQ(perf_text({{"clips", 1, 0.002f, 0.002f}, {"menu", 2, 0.002f, 0.0015f}}, 412),
              "clips              1 Bilder  Ø  2.00 ms  max   2.00 ms\n"
              "menu               2 Bilder  Ø  1.00 ms  max   1.50 ms\n"
              "RAM jetzt 412 MB");

    // The name "b" is added first and again after "a". It must keep its first place, add up to
    // 0.006 and hold 0.004 as its maximum although the later frame was shorter.
    FrameStats stats;
    stats.add("b", 0.004f);
    stats.add("a", 0.001f);
    stats.add("b", 0.002f);
    const auto e = stats.entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].name, "b") << "first-seen order";
    EXPECT_EQ(e[0].count, 2u);
    EXPECT_FLOAT_EQ(e[0].sum, 0.006f);
    EXPECT_FLOAT_EQ(e[0].max, 0.004f);
}

TEST(ShotSwitches, DefaultsAndParsing) {
    test::ScopedEnv env;
    // Unsets the switches first, so that values from the shell that runs the tests cannot pass for
    // defaults.
    for (const char* name : {"TW_SHOT_NOSHOT", "TW_SHOT_BENCH", "TW_SHOT_HOLD", "TW_SHOT_PLAY", "TW_SHOT_SWITCH",
                             "TW_HIDE_TEST", "TW_HIDE_MS", "TW_SPAM_REPAINT"})
        env.set(name, std::nullopt);
    ShotSwitches d = shot_switches();
    EXPECT_FALSE(d.no_shot);
    EXPECT_EQ(d.hold_seconds, 0u);
    EXPECT_FALSE(d.play_seconds);
    EXPECT_EQ(d.switch_seconds, 4u);
    EXPECT_FALSE(d.hide_test);
    EXPECT_EQ(d.hide_ms, 1500u);

    env.set("TW_SHOT_NOSHOT", "1");
    env.set("TW_SHOT_HOLD", "+3");
    env.set("TW_SHOT_PLAY", "zehn");
    // An explicit 0 has to be told apart from an unset switch, which would give 4.
    env.set("TW_SHOT_SWITCH", "0");
    env.set("TW_HIDE_MS", "250");
    env.set("TW_HIDE_TEST", "/tmp/x");
    const ShotSwitches s = shot_switches();
    EXPECT_TRUE(s.no_shot);
    EXPECT_EQ(s.hold_seconds, 3u) << "a leading + is allowed";
    EXPECT_FALSE(s.play_seconds) << "unparsable gives the default";
    EXPECT_EQ(s.switch_seconds, 0u);
    EXPECT_EQ(s.hide_ms, 250u);
    EXPECT_EQ(s.hide_test, std::optional<std::string>("/tmp/x"));
}

TEST(ScreenshotPng, DecodesToThePixels) {
    Screenshot shot{3, 2, {}};
    // Six pixels whose red runs 0, 40, 80 up to 200, so swapped rows or columns would show in the
    // comparison.
    for (int i = 0; i < 6; ++i) shot.rgba.insert(shot.rgba.end(), {std::uint8_t(i * 40), 7, 99, 255});
    const auto png = encode_png_pixels(shot);
    ASSERT_TRUE(png) << png.error();
    int w = 0, h = 0, n = 0;
    // The last argument makes stb return four channels whatever the file holds, so the result is 3
    // * 2 * 4 = 24 bytes and can be compared with the source directly.
    unsigned char* px = stbi_load_from_memory(png->data(), static_cast<int>(png->size()), &w, &h, &n, 4);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(px, px + 24), shot.rgba);
    // The decoded buffer belongs to stb's allocator and has to be given back through it.
    stbi_image_free(px);
    // A 3x2 picture needs 24 bytes, so 5 must give an error and not a read past the end.
    EXPECT_FALSE(encode_png_pixels(Screenshot{3, 2, std::vector<std::uint8_t>(5)})) << "too few bytes";
}

// The title is built from the path, so a test can tell from a dialog's title which clip it belongs
// to.
ClipInfo clip(std::string path) {
    ClipInfo c;
    c.path = std::move(path);
    c.title = "Titel " + c.path;
    c.game_id = "desktop";
    c.duration = 12;
    return c;
}

// A walk over the fake shell with a clock the test moves.
class ShotWalk : public ::testing::Test {
protected:
    // Frame statistics and the screenshot request are global and outlive a test, so both are set
    // anew here, along with the switches. The app is not started yet: tests set their own switches
    // first and then call start().
    void SetUp() override {
        for (const char* name : {"TW_SHOT_NOSHOT", "TW_SHOT_BENCH", "TW_SHOT_HOLD", "TW_SHOT_PLAY", "TW_SHOT_SWITCH",
                                 "TW_HIDE_TEST", "TW_HIDE_MS", "TW_SPAM_REPAINT"})
            env.set(name, std::nullopt);
        frame_stats().clear();
        screenshot_request().replace(ScreenshotRequest{dir.path(), false});
    }
    UiApp& start() {
        UiApp& app = h.start();
        // A fixed frame time keeps the measured values independent of the machine.
        h.shell.frame_seconds = 0.004f;
        return app;
    }
    // Frames 20 ms apart until the predicate holds (at most `limit` frames).
    bool run_until(const std::function<bool()>& done, int limit = 3000) {
        // The predicate runs before each frame and once after the last, so it sees the state each
        // frame left behind. The default limit covers 3000 * 20 ms = 60 s of the test's clock,
        // while the settling times add up to 13 * 0.9 + 2 * 2.5 = 16.7 s.
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            h.now += 20ms;
            h.frame();
        }
        return done();
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
        // A directory iterator has no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Members are destroyed in reverse order, so the harness with its app goes first, while the
    // picture directory and the environment still exist. Keep h last.
    test::ScopedEnv env;
    test::TempDir dir{"reelvane-shots"};
    test::UiAppHarness h;
};

TEST_F(ShotWalk, EveryStepTakesItsPictureThenTheWindowCloses) {
    UiApp& app = start();
    app.clips = {clip("/v/a.mp4"), clip("/v/b.mp4")};
    std::vector<std::pair<std::size_t, Page>> seen;
    std::optional<ClipContextMenu> menu;
    std::optional<RenameDialog> rename;
    bool update_dialog = false;
    // The predicate doubles as an observer. It copies the menu and the rename dialog while their
    // step is showing, because they cannot be looked up after the walk has gone on.
    ASSERT_TRUE(run_until([&] {
        if (seen.empty() || seen.back().first != app.shot.step) seen.emplace_back(app.shot.step, app.page);
        if (app.shot.step == 1 && app.library_page.context_menu) menu = app.library_page.context_menu;
        if (app.shot.step == 2 && app.rename) rename = app.rename;
        if (app.shot.step == 14 && app.update_dialog) update_dialog = true;
        return h.shell.closed;
    }));
    std::vector<std::string> want;
    for (std::size_t i = 0; i < SHOT_PAGES.size(); ++i) want.push_back(fmt::format("{}-{}.png", i, SHOT_PAGES[i]));
    want.push_back("perf.txt");
    // The step numbers are not padded, so as text "10-" comes before "2-". The expected list needs
    // the same sort as files().
    std::sort(want.begin(), want.end());
    EXPECT_EQ(files(), want);

    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->path, "/v/a.mp4");
    EXPECT_EQ(menu->x, 420);
    EXPECT_EQ(menu->y, 600);
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->title, "Titel /v/a.mp4");
    EXPECT_TRUE(update_dialog);
    EXPECT_EQ(app.page, Page::Clips) << "back on the library before closing";

    const std::string perf = test::read_text(dir.path() / "perf.txt");
    // The name is padded to 14 characters plus a space, as in perf_line. Without the padding a
    // search for "clip" would already be satisfied by "clips".
    for (const auto id : SHOT_PAGES) EXPECT_NE(perf.find(fmt::format("{:14} ", id)), std::string::npos) << id;
    EXPECT_NE(perf.find("RAM jetzt "), std::string::npos);
}

TEST_F(ShotWalk, PagesOfTheSteps) {
    UiApp& app = start();
    app.clips = {clip("/v/a.mp4")};
    std::map<std::size_t, std::pair<Page, SettingsSection>> at;
    ASSERT_TRUE(run_until([&] {
        // Notes the page at the moment the picture has been asked for, which is what the picture
        // will show. Later frames of the same step overwrite the entry.
        if (app.shot.screenshot_requested) at[app.shot.step] = {app.page, app.settings_section};
        return h.shell.closed;
    }));
    EXPECT_EQ(at[0].first, Page::Clips);
    EXPECT_EQ(at[3].first, Page::Record);
    EXPECT_EQ(at[4].first, Page::Shared);
    EXPECT_EQ(at[5].first, Page::Profiles);
    const SettingsSection sections[] = {SettingsSection::Recording, SettingsSection::Sound,   SettingsSection::Feedback,
                                        SettingsSection::Hotkeys,   SettingsSection::InClip,  SettingsSection::Cloud,
                                        SettingsSection::General};
    // Steps 6 to 12 are the settings sections in order, so step 6 maps to index 0 and step 12 to
    // index 6.
    for (std::size_t i = 6; i <= 12; ++i) {
        SCOPED_TRACE(SHOT_PAGES[i]);
        EXPECT_EQ(at[i].first, Page::Settings);
        EXPECT_EQ(at[i].second, sections[i - 6]);
    }
    EXPECT_EQ(at[13].first, Page::Clip);
    // std::remove moves the other entries to the front and returns the new end, so the distance to
    // the old end is the number of matches. It leaves h.started rearranged, which is fine only
    // because nothing reads it afterwards.
    EXPECT_EQ(h.started.end() - std::remove(h.started.begin(), h.started.end(), "player /v/a.mp4"), 1)
        << "the clip step opens its clip once";
}

TEST_F(ShotWalk, DemonstrationProfileLivesOnlyForItsStep) {
    UiApp& app = start();
    // An unusual quality, put into both the app's copy and the shared store, so that the 17 in the
    // demonstration profile can only come from the settings.
    app.settings.quality = 17;
    h.core.settings.store(app.settings);
    app.profiles_page.search = "valo";  // left from a visit of the page
    std::optional<std::string> selected;
    std::optional<GameProfile> demo;
    std::string search = "(not seen)";
    bool saved_with_profile = false;
    ASSERT_TRUE(run_until([&] {
        // The profile is copied while its step is showing, since it is gone by the time the checks
        // run.
        if (app.shot.step == 5 && app.profiles_page.selected) {
            selected = app.profiles_page.selected;
            demo = app.settings.profiles.at(*selected);
            search = app.profiles_page.search;
        }
        // Stops at the first frame of step 6 and not at the end of the walk, so the checks below
        // prove that leaving step 5 already removed the profile.
        if (app.shot.step == 6) return true;
        return false;
    }));
    ASSERT_EQ(selected, std::optional<std::string>("robrun"));
    EXPECT_EQ(demo, (GameProfile{144, 17, 30, false, false, false, false})) << "144 FPS, the rest from the settings";
    EXPECT_EQ(search, "") << "the page's search starts empty";
    (void)saved_with_profile;
    // Both copies are checked, the shared store here and the app's own below. A profile left in
    // either could end up in the user's settings.
    EXPECT_TRUE(h.core.settings.snapshot().profiles.empty()) << "taken out of the live settings again";
    EXPECT_TRUE(app.settings.profiles.empty());
}

TEST_F(ShotWalk, WithoutClipsTheClipStepsShowTheLibrary) {
    UiApp& app = start();
    bool dialog = false, clip_view = false;
    ASSERT_TRUE(run_until([&] {
        // Gathered with |= over all frames, so a dialog that appears for a single frame is still
        // caught.
        dialog |= app.library_page.context_menu.has_value() || app.rename.has_value();
        clip_view |= app.page == Page::Clip;
        return h.shell.closed;
    }));
    EXPECT_FALSE(dialog);
    EXPECT_FALSE(clip_view);
}

TEST_F(ShotWalk, NoShotLeavesOnlyPerfAndHoldWaits) {
    env.set("TW_SHOT_NOSHOT", "1");
    env.set("TW_SHOT_HOLD", "5");
    UiApp& app = start();
    // A step equal to the table's size means that all pages are done and the hold has begun.
    ASSERT_TRUE(run_until([&] { return app.shot.step == SHOT_PAGES.size(); }));
    const auto last_step = h.now;
    EXPECT_FALSE(h.shell.screenshot_ready);
    ASSERT_TRUE(run_until([&] { return h.shell.closed; }));
    // Measured on the test's clock, which moves 20 ms a frame, so five seconds of holding take no
    // real waiting.
    EXPECT_GE(h.now - last_step, 5s) << "held on the library";
    EXPECT_EQ(files(), std::vector<std::string>{"perf.txt"});
    for (const auto& c : h.shell.calls) EXPECT_NE(c, "screenshot");
}

TEST_F(ShotWalk, HideTestReportsTheFramesDrawnWhileHidden) {
    const fs::path report = dir.path() / "hide.txt";
    env.set("TW_SHOT_NOSHOT", "1");
    env.set("TW_HIDE_TEST", report.string());
    env.set("TW_HIDE_MS", "10");
    // Both counters are global atomics, so values from an earlier run are cleared before the app
    // starts.
    HIDE_TEST_STATE.store(0);
    HIDDEN_FRAMES_DRAWN.store(0);
    UiApp& app = start();
    // Any state other than 0 means that the hiding has begun. The second loop waits for state 2
    // before it shows the window again.
    ASSERT_TRUE(run_until([&] { return HIDE_TEST_STATE.load() != 0; }));
    EXPECT_FALSE(h.shell.visible) << "hidden by the test";
    (void)app;
    // The thread marks the window shown; the fake shell shows it as the
    // window's loop would.
    ASSERT_TRUE(run_until([&] {
        if (HIDE_TEST_STATE.load() == 2)
            h.shell.visible = true;
        else
            std::this_thread::sleep_for(1ms);  // the thread sleeps on the real clock; on a busy machine it wakes late
        return h.shell.closed;
    }));
    const std::string line = test::read_text(report);
    // rfind with position 0 tests for a prefix. The memory figure differs from run to run, so only
    // the text before it and the unit after it are compared.
    EXPECT_EQ(line.rfind("versteckt: 0 Bilder gezeichnet; nach Zeigen: zeichnet wieder, sichtbar=true, RAM ", 0), 0u)
        << line;
    EXPECT_EQ(line.substr(line.size() - 3), " MB");
}

}  // namespace
}  // namespace reelvane::ui
