/*
 * Tests the parts of the periodic game watch, first as free functions and then through whole
 * passes. The quality step is fed with running frame counters and a view of the settings, and it
 * carries its state from one check to the next. The pass tests drive GameWatch against a recording
 * host that returns prepared answers and collects the calls made on it. Some checks run on every
 * pass, the quality check on every tenth and the hardware check on the twentieth, so those tests
 * count passes exactly. Cleanup of temporary clips runs on a real temporary folder with metadata
 * and deletion supplied as callbacks.
 */
#include "games/game_watch.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "games/catalogue.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;

// The id must belong to a built-in game, because the result is dereferenced without a check.
GameInfo game(const char* id) { return *builtin_game_by_id(id); }

// Counters after an interval of `slots` frame slots of which `skipped` were skipped.
struct CounterFeed {
    // Running totals, not values per interval: the check under test works on the difference
    // between two calls. next(1000, 100) adds 900 encoded and 100 skipped, which is 10 % skipped.
    FrameCounters c;
    FrameCounters next(std::uint64_t slots, std::uint64_t skipped, std::uint64_t captured = 1000) {
        c.encoded += slots - skipped;
        c.skipped += skipped;
        c.captured += captured;
        return c;
    }
};

// The starting point in which a step is possible: a game runs, automatic quality is on, and the
// recording has the frame rate of the settings. At 60 FPS the next step is a lower resolution, and
// max_height 0 sets no limit, so the source height counts.
QualityView view_60fps() {
    return QualityView{.current_game_id = "cs2", .auto_quality = true, .recording_fps = 60, .fps = 60, .max_height = 0};
}

// The table holds both limits and sources that lie between the usual heights. A source of 1081
// without a limit goes to 1080, but a limit of 1081 goes to 720. A limit above the source has no
// effect: 1080 with limit 4000 goes to 720, as it does with limit 0.
TEST(QualityStepDown, TwoBadIntervalsLowerTheResolution) {
    const struct {
        std::uint32_t source_height;
        std::uint32_t max_height;
        std::optional<std::uint32_t> want;  // the new max_height, none = nothing to lower
    } cases[] = {
        {1440, 0, 1080}, {2160, 0, 1080}, {1080, 0, 720},   {1081, 0, 1080}, {720, 0, std::nullopt},
        {1440, 1081, 720}, {1440, 900, 720}, {1440, 720, std::nullopt}, {1080, 4000, 720},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source_height << " / " << c.max_height);
        QualityStepState st;
        CounterFeed feed;
        QualityView v = view_60fps();
        v.max_height = c.max_height;
        int asked = 0;
        // Counts its calls, to show that the source height is asked for once over the three checks
        // and not on each of them.
        auto height = [&] {
            ++asked;
            return c.source_height;
        };
        EXPECT_FALSE(quality_step_check(st, feed.next(1000, 100), v, height));  // baseline only
        EXPECT_FALSE(quality_step_check(st, feed.next(1000, 100), v, height));  // first bad interval arms
        EXPECT_TRUE(st.pending);
        const auto step = quality_step_check(st, feed.next(1000, 100), v, height);
        // The armed state is used up by the second bad interval even when there is nothing left to
        // lower, as with a height of 720.
        EXPECT_FALSE(st.pending);
        EXPECT_EQ(asked, 1);
        if (!c.want) {
            EXPECT_FALSE(step);
            continue;
        }
        ASSERT_TRUE(step);
        EXPECT_EQ(step->max_height, *c.want);
        // A resolution step leaves the frame rate as it was.
        EXPECT_EQ(step->fps, 60u);
        EXPECT_EQ(step->label, fmt::format("{}p", *c.want));
        EXPECT_EQ(step_down_log_line(*step),
                  fmt::format("Automatische Qualität: 10 % Bilder ausgelassen – senke auf {}p", *c.want));
        // Applied: the next check only sets a new baseline, even in a bad interval.
        quality_step_applied(st);
        // Half of the slots are skipped here, far above the limit. Without the new baseline this
        // interval would arm the next step, although it may still contain frames from before the
        // change.
        EXPECT_FALSE(quality_step_check(st, feed.next(1000, 500), v, height));
        EXPECT_FALSE(st.pending);
        EXPECT_TRUE(st.baseline_valid);
    }
}

// Above 60 FPS the rate drops to the next of 120 and 60 below the current one: 144 and 121 go to
// 120, while 120 itself goes to 60.
TEST(QualityStepDown, FrameRateStepsComeFirst) {
    const struct {
        std::uint32_t fps;
        std::uint32_t want_fps;
        const char* label;
    } cases[] = {{144, 120, "120 FPS"}, {240, 120, "120 FPS"}, {121, 120, "120 FPS"}, {90, 60, "60 FPS"},
                 {120, 60, "60 FPS"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        QualityStepState st;
        CounterFeed feed;
        QualityView v = view_60fps();
        v.fps = c.fps;
        // Both rates must match, since a recording at another rate than the settings blocks the
        // step.
        v.recording_fps = c.fps;
        // A limit of 900 could still be lowered to 720, so an unchanged height shows that the
        // frame rate has priority.
        v.max_height = 900;
        auto height = [] { return 1440u; };
        // The first two results are not needed: one call sets the baseline and the next arms the
        // step that the third call returns.
        quality_step_check(st, feed.next(1000, 200), v, height);
        quality_step_check(st, feed.next(1000, 200), v, height);
        const auto step = quality_step_check(st, feed.next(1000, 200), v, height);
        ASSERT_TRUE(step);
        EXPECT_EQ(step->fps, c.want_fps);
        EXPECT_EQ(step->max_height, 900u);  // untouched by a frame-rate step
        EXPECT_EQ(step->label, c.label);
    }
}

// Two kinds of reasons are covered: conditions that hold from the start and keep the step from
// arming, and changes that clear a step which is already armed.
TEST(QualityStepDown, WhatDisarms) {
    auto height = [] { return 1440u; };
    const struct {
        const char* what;
        std::function<void(QualityView&)> change;
        // The limit itself is still allowed: 80 of 1000 slots are exactly 8 %. The remaining cases
        // use 30 %, so that the condition under test is what holds the step back.
        std::uint64_t skipped_per_1000;
        std::uint64_t captured;
    } cases[] = {
        {"exactly 8 % is fine", [](QualityView&) {}, 80, 1000},
        {"fewer than 400 captured frames", [](QualityView&) {}, 300, 399},
        {"a game profile", [](QualityView& v) { v.game_has_profile = true; }, 300, 1000},
        {"automatic quality off", [](QualityView& v) { v.auto_quality = false; }, 300, 1000},
        {"benchmark running", [](QualityView& v) { v.benchmark_running = true; }, 300, 1000},
        {"no recording", [](QualityView& v) { v.recording_fps.reset(); }, 300, 1000},
        {"recording at another rate", [](QualityView& v) { v.recording_fps = 30; }, 300, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QualityStepState st;
        CounterFeed feed;
        QualityView v = view_60fps();
        c.change(v);
        // Six intervals are more than the three that a step needs (baseline, arm, step), so a
        // condition that merely delayed it would show.
        for (int i = 0; i < 6; ++i) {
            EXPECT_FALSE(quality_step_check(st, feed.next(1000, c.skipped_per_1000, c.captured), v, height));
            EXPECT_FALSE(st.pending);
        }
    }

    // A bad interval, then a good one, then a bad one: never two in a row.
    QualityStepState st;
    CounterFeed feed;
    const QualityView v = view_60fps();
    // The first 0 is the baseline. Each 200 is 20 % and arms, and the 0 after it disarms again
    // before a second bad interval can follow.
    for (std::uint64_t skipped : {0, 200, 0, 200, 0, 200}) EXPECT_FALSE(quality_step_check(st, feed.next(1000, skipped), v, height));

    // The game ended: the armed step is forgotten.
    QualityStepState armed;
    CounterFeed f2;
    quality_step_check(armed, f2.next(1000, 200), v, height);
    quality_step_check(armed, f2.next(1000, 200), v, height);
    ASSERT_TRUE(armed.pending);
    // Differs from v in the missing game alone; the interval passed with it is as bad as the
    // others.
    QualityView no_game = v;
    no_game.current_game_id.reset();
    quality_step_check(armed, f2.next(1000, 200), no_game, height);
    EXPECT_FALSE(armed.pending);
    EXPECT_FALSE(quality_step_check(armed, f2.next(1000, 200), v, height));  // arms again first

    // The frame rate of the settings changed under a running recording.
    QualityStepState changed;
    CounterFeed f3;
    QualityView at30 = v;
    // Gives 60 - 30 = 30 FPS in the settings while the recording keeps running at 60.
    at30.fps = at30.recording_fps.value() - 30;
    quality_step_check(changed, f3.next(1000, 200), v, height);
    quality_step_check(changed, f3.next(1000, 200), v, height);
    // This would have been the second bad interval in a row and therefore a step; the mismatch of
    // the rates drops it and the armed state as well.
    EXPECT_FALSE(quality_step_check(changed, f3.next(1000, 200), at30, height));
    EXPECT_FALSE(changed.pending);
}

// The old pid is kept under three conditions together: it is not 0, the detected game is the same
// as before, and the old process still has its main window. Otherwise the detected pid is taken,
// or 0 when nothing is detected.
TEST(StickyGamePid, FirstProcessStaysWhileItHasAMainWindow) {
    const RunningGame cs_11{game("cs2"), 11};
    const auto cs = std::optional(game("cs2"));
    // The answer is the same for any pid, so the outcome depends on the old pid and the games, not
    // on which process is asked about.
    auto alive = [](bool v) { return [v](std::uint32_t) { return v; }; };
    EXPECT_EQ(sticky_game_pid(10, cs_11, cs, alive(true)), 10u);
    EXPECT_EQ(sticky_game_pid(10, cs_11, cs, alive(false)), 11u);
    // 0 stands for no process, so it is replaced although the callback would call it alive.
    EXPECT_EQ(sticky_game_pid(0, cs_11, cs, alive(true)), 11u);
    EXPECT_EQ(sticky_game_pid(10, cs_11, std::optional(game("dota2")), alive(true)), 11u);  // another game
    EXPECT_EQ(sticky_game_pid(10, cs_11, std::nullopt, alive(true)), 11u);                  // a new game
    EXPECT_EQ(sticky_game_pid(10, std::nullopt, cs, alive(true)), 0u);                      // the game ended
}

// Records what a pass asked of the program.
class RecordingHost : public GameWatchHost {
public:
    // What detect() returns on the next pass. Tests change it between passes to start, switch or
    // end a game.
    std::optional<RunningGame> detected;
    std::map<std::uint32_t, bool> main_window;  // pid -> still there with a main window
    std::uint32_t game_pid = 0;
    std::optional<GameInfo> current_game;
    // An empty entry records that the game ended.
    std::vector<std::optional<GameInfo>> changes;
    std::vector<std::pair<std::string, std::uint32_t>> icon_threads;
    std::vector<std::uint64_t> lookups;
    int ticks = 0;
    SharedRobloxPlace roblox;
    std::optional<fs::path> log_dir;
    FrameCounters counters;
    QualityView quality = view_60fps();
    std::vector<std::string> lines;
    std::vector<StepDown> applied;
    // When false, the step is still recorded in applied but reported back as not applied.
    bool apply_ok = true;
    bool updating = false;
    bool benchmarking = false;
    // auto_key equals signature below, so by default the hardware check finds no change.
    HardwareView hardware{.auto_quality = true, .buffer_on = true, .auto_key = "GPU|1920x1080@60"};
    std::string signature = "GPU|1920x1080@60";
    // Shows whether the signature was asked for at all, which the hardware tests use to find the
    // pass on which the check runs.
    int signature_asked = 0;
    int auto_quality_starts = 0;

    std::optional<RunningGame> detect() override { return detected; }
    // A pid that no test has entered is added to the map as false and so counts as having no main
    // window.
    bool alive_with_main_window(std::uint32_t pid) override { return main_window[pid]; }
    // The path contains the pid, so start_icon_thread can check that it got the executable of the
    // same process.
    std::optional<fs::path> process_exe(std::uint32_t pid) override { return fs::path("/proc-exe/" + std::to_string(pid)); }
    // Reads and replaces the pid in one call: decide receives the old value and its result is
    // stored.
    void update_game_pid(const std::function<std::uint32_t(std::uint32_t)>& decide) override { game_pid = decide(game_pid); }
    void set_current_game(const std::optional<GameInfo>& g) override { current_game = g; }
    void push_game_changed(const std::optional<GameInfo>& g) override { changes.push_back(g); }
    void start_icon_thread(const std::optional<fs::path>& exe, const std::string& id, std::uint32_t pid) override {
        EXPECT_EQ(exe, fs::path("/proc-exe/" + std::to_string(pid)));
        icon_threads.emplace_back(id, pid);
    }
    SharedRobloxPlace& roblox_place() override { return roblox; }
    std::optional<fs::path> roblox_log_dir() override { return log_dir; }
    // A fixed time: it does not advance between passes, so no test depends on the real clock.
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::time_point{} + 100s; }
    void start_roblox_lookup(std::uint64_t place) override { lookups.push_back(place); }
    void supervisor_tick() override { ++ticks; }
    FrameCounters frame_counters() override { return counters; }
    QualityView quality_view() override { return quality; }
    // With no height limit in the default view, a step from 1080 leads to 720.
    std::uint32_t capture_source_height() override { return 1080; }
    bool apply_step_down(const StepDown& step) override {
        applied.push_back(step);
        return apply_ok;
    }
    bool installing_update() override { return updating; }
    bool benchmark_running() override { return benchmarking; }
    HardwareView hardware_view() override { return hardware; }
    std::string hardware_signature() override {
        ++signature_asked;
        return signature;
    }
    void start_auto_quality() override { ++auto_quality_starts; }
    void log(std::string_view line) override { lines.emplace_back(line); }
};

// The current game, the change message and the icon thread follow the identity of the game, while
// the pid may move between processes of the same game without a new message.
TEST(GameWatchPass, PublishesEachChangeOnce) {
    RecordingHost host;
    GameWatch watch(host);
    watch.pass();
    EXPECT_TRUE(host.changes.empty());  // nothing runs, nothing changed
    EXPECT_EQ(host.game_pid, 0u);

    host.detected = RunningGame{game("cs2"), 10};
    host.main_window[10] = true;
    watch.pass();
    EXPECT_EQ(host.current_game, game("cs2"));
    EXPECT_EQ(host.game_pid, 10u);
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0], game("cs2"));
    EXPECT_EQ(host.icon_threads, (std::vector<std::pair<std::string, std::uint32_t>>{{"cs2", 10}}));

    // A second process of the game uses more memory now: the first stays.
    host.detected = RunningGame{game("cs2"), 11};
    host.main_window[11] = true;
    watch.pass();
    // A second pass in the same state, to show that the pid does not move a little later either.
    watch.pass();
    EXPECT_EQ(host.game_pid, 10u);
    EXPECT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.icon_threads.size(), 1u);

    // The first loses its main window: the pid moves, the game does not change.
    host.main_window[10] = false;
    watch.pass();
    EXPECT_EQ(host.game_pid, 11u);
    EXPECT_EQ(host.changes.size(), 1u);

    host.detected.reset();
    watch.pass();
    EXPECT_EQ(host.current_game, std::nullopt);
    EXPECT_EQ(host.game_pid, 0u);
    ASSERT_EQ(host.changes.size(), 2u);
    EXPECT_EQ(host.changes[1], std::nullopt);
    // The tick comes on every pass, also on those without a game: one before the start, four with
    // the game and one after its end.
    EXPECT_EQ(host.ticks, 6);
    EXPECT_EQ(watch.passes(), 6u);
}

// The place id comes from the log in the folder given by the host. The host only records the
// look-up and starts no thread, so the test itself plays the part of the thread that finishes it.
TEST(GameWatchPass, FollowsTheRobloxPlaceWithOneLookupAtATime) {
    test::TempDir logs{"reelvane-watch-roblox"};
    test::write_text(logs / "0.1_20250101T100000Z_Player_AAAA_last.log", "! Joining game 'j' place 4242 x\n");
    RecordingHost host;
    host.log_dir = logs.path();
    host.detected = RunningGame{game("roblox"), 20};
    host.main_window[20] = true;
    GameWatch watch(host);
    watch.pass();
    EXPECT_EQ(host.roblox.state.place_id, 4242u);
    EXPECT_EQ(host.lookups, (std::vector<std::uint64_t>{4242}));
    // Set by the pass, not by the host. It is what holds back a second look-up on the next pass.
    EXPECT_TRUE(host.roblox.state.lookup_running);
    watch.pass();  // still running: no second thread
    EXPECT_EQ(host.lookups.size(), 1u);
    // The two things a finished look-up leaves behind: the running flag is cleared and the name is
    // stored under the place id.
    host.roblox.state.lookup_running = false;
    host.roblox.state.place_names[4242] = "Obby";
    watch.pass();  // known now
    EXPECT_EQ(host.lookups.size(), 1u);

    host.detected = RunningGame{game("cs2"), 10};
    // Without the stored name a look-up would be due again, so it is the change of game that
    // prevents it here.
    host.roblox.state.place_names.clear();
    watch.pass();  // no Roblox, no look-up
    EXPECT_EQ(host.lookups.size(), 1u);
}

// The host does not change its quality view after a step, so each step asks for 720 again and the
// number of applied entries shows when steps occur.
TEST(GameWatchPass, QualityCheckEveryTenthPass) {
    RecordingHost host;
    host.detected = RunningGame{game("cs2"), 10};
    host.main_window[10] = true;
    GameWatch watch(host);
    auto interval = [&](std::uint64_t skipped) {
        for (int i = 0; i < 10; ++i) {
            // The counters move just before the tenth pass. A check on an earlier pass would see
            // unchanged counters, and the expected sequence of baseline, arm and step would not
            // come about.
            if (i == 9) {
                host.counters.encoded += 1000 - skipped;
                host.counters.skipped += skipped;
                host.counters.captured += 1000;
            }
            watch.pass();
        }
    };
    interval(100);  // baseline
    interval(100);  // arms
    EXPECT_TRUE(host.applied.empty());
    interval(100);  // steps down
    ASSERT_EQ(host.applied.size(), 1u);
    EXPECT_EQ(host.applied[0].max_height, 720u);
    // The host log holds nothing but this line, so the baseline and the arming interval are
    // silent.
    EXPECT_EQ(host.lines, (std::vector<std::string>{"Automatische Qualität: 10 % Bilder ausgelassen – senke auf 720p"}));
    interval(100);  // new baseline only
    interval(100);  // arms again
    EXPECT_EQ(host.applied.size(), 1u);

    // A failed apply keeps the baseline: no baseline-only interval after it.
    host.apply_ok = false;
    interval(100);  // steps, but the settings are not applied
    EXPECT_EQ(host.applied.size(), 2u);
    // After a successful step three intervals are needed for the next one. After the failed step
    // two are enough, because the old baseline is still valid.
    interval(100);  // arms
    interval(100);  // steps again
    EXPECT_EQ(host.applied.size(), 3u);
}

// A clip folder with temporary clips in every state.
class ClipFolderWithTempClips : public ::testing::Test {
protected:
    test::TempDir dir{"reelvane-temp-clips"};
    std::map<std::string, TempClipMeta> meta;  // by file name
    std::vector<std::string> deleted;
    // Names whose deletion fails: the callback returns false and leaves the file in place.
    std::set<std::string> undeletable;

    // The metadata is expiry time and favourite flag, in that order; the file content plays no
    // part.
    void clip(const std::string& name, TempClipMeta m) {
        test::write_text(dir / name, "clip");
        meta[name] = m;
    }
    // Runs one cleanup at the given time. The metadata is looked up by bare file name, so a file
    // in a subfolder would be found in the map too if the cleanup went down into it.
    std::size_t round(std::uint64_t now) {
        return temp_clip_cleanup_round(
            dir.path(), now, [&](const fs::path& p) { return meta[p.filename().string()]; },
            [&](const fs::path& p) {
                if (undeletable.contains(p.filename().string())) return false;
                deleted.push_back(p.filename().string());
                fs::remove(p);
                return true;
            });
    }
};

// At time 2000 three files are due: expired.mp4, now.MKV and stuck.mp4. Expiry 0 means that the
// clip is kept for good, 2001 is one unit too late, and notes.txt is skipped for its extension.
TEST_F(ClipFolderWithTempClips, DeletesOnlyExpiredNonFavouriteClips) {
    clip("expired.mp4", {1000, false});
    clip("now.MKV", {2000, false});  // now >= expires, extension in any case
    clip("favourite.mp4", {1000, true});
    clip("keep.mov", {0, false});
    clip("later.webm", {2001, false});
    clip("notes.txt", {1000, false});
    clip("stuck.mp4", {1000, false});
    undeletable.insert("stuck.mp4");
    fs::create_directories(dir / "sub");
    test::write_text(dir / "sub/inner.mp4", "clip");
    meta["inner.mp4"] = {1000, false};
    // Both the link and its target have expired metadata, yet neither may be deleted: the link is
    // no regular clip and the target lies in a subfolder.
    fs::create_symlink(dir / "sub/inner.mp4", dir / "link.mp4");
    meta["link.mp4"] = {1000, false};

    EXPECT_EQ(round(2000), 2u);  // the failed deletion is not counted
    // The order of a directory listing is not defined, so the names are sorted before the
    // comparison.
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<std::string>{"expired.mp4", "now.MKV"}));
    EXPECT_TRUE(fs::exists(dir / "sub/inner.mp4"));
    EXPECT_EQ(temp_clips_deleted_line(1), "1 Temp-Clip(s) nach 24 h gelöscht");
    // A missing folder counts as nothing to delete. The callbacks are empty, so the result must
    // come without calling either of them.
    EXPECT_EQ(temp_clip_cleanup_round(dir / "missing", 2000, {}, {}), 0u);
}

}  // namespace
}  // namespace reelvane

namespace reelvane {
namespace {

// Twenty passes: the hardware check runs on the last one only.
int auto_quality_starts_after_20_passes(RecordingHost& host) {
    GameWatch watch(host);
    for (int i = 0; i < 19; ++i) watch.pass();
    // The signature must not be asked for in the first 19 passes, whatever the host is set to.
    EXPECT_EQ(host.signature_asked, 0) << "checked before the 20th pass";
    watch.pass();
    return host.auto_quality_starts;
}

TEST(GameWatchHardwareCheck, ChangedHardwareStartsTheBenchmarkOnTheTwentiethPassOnly) {
    RecordingHost host;
    // Differs from the auto_key of the host, which is the condition for a new benchmark.
    host.signature = "Other GPU|2560x1440@144";
    EXPECT_EQ(auto_quality_starts_after_20_passes(host), 1);
    EXPECT_EQ(std::count(host.lines.begin(), host.lines.end(), std::string(kHardwareChangedLine)), 1);
}

// Each case changes one condition. A start or a log line in any of them means that this condition
// was not honoured.
TEST(GameWatchHardwareCheck, EveryReasonToLeaveItAlone) {
    const struct {
        const char* name;
        std::function<void(RecordingHost&)> edit;
    } cases[] = {
        {"same hardware", [](RecordingHost&) {}},
        {"a game runs", [](RecordingHost& h) { h.detected = RunningGame{game("cs2"), 10}; }},
        {"an update installs", [](RecordingHost& h) { h.updating = true; }},
        {"a benchmark runs", [](RecordingHost& h) { h.benchmarking = true; }},
        {"automatic quality off", [](RecordingHost& h) { h.hardware.auto_quality = false; }},
        {"buffer off", [](RecordingHost& h) { h.hardware.buffer_on = false; }},
        {"screenshot mode", [](RecordingHost& h) { h.hardware.ui_shot = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        c.edit(host);
        // The signature differs in every other case, so the edited condition is the sole reason
        // for not starting. The first case keeps the matching signature and tests just that.
        if (std::string(c.name) != "same hardware") host.signature = "Other GPU|1920x1080@60";
        EXPECT_EQ(auto_quality_starts_after_20_passes(host), 0);
        EXPECT_TRUE(std::find(host.lines.begin(), host.lines.end(), std::string(kHardwareChangedLine)) == host.lines.end());
    }
}

// A different case or one trailing space is already a change; nothing is trimmed or folded before
// the comparison.
TEST(GameWatchHardwareCheck, SignaturesCompareByteForByte) {
    const HardwareView view{.auto_quality = true, .buffer_on = true, .auto_key = "Intel Arc|1920x1080@60"};
    EXPECT_FALSE(hardware_changed(view, [] { return std::string("Intel Arc|1920x1080@60"); }));
    EXPECT_TRUE(hardware_changed(view, [] { return std::string("intel arc|1920x1080@60"); }));
    EXPECT_TRUE(hardware_changed(view, [] { return std::string("Intel Arc|1920x1080@60 "); }));
}

}  // namespace
}  // namespace reelvane
