// The automatic quality around a scripted benchmark: the buffer stopped and
// started again, one run at a time, what is stored, logged and announced.

#include "app/auto_quality.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <variant>

#include "app/recorder_setup.hpp"
#include "app_fakes.hpp"
#include "base/folders.hpp"

namespace reelvane {
namespace {

// The numbers are frame rate, quality and maximum height, as the assertions below read them. Tests
// pick a level by its index here, so changing the order changes what they expect.
const std::vector<QualityLevel> kLevels = {
    {"Leistung", "", 60, 20, 720},
    {"Ausgewogen", "", 60, 17, 0},
    {"Qualität", "", 144, 15, 0},
};

// The benchmark, the levels and the hardware as the test scripts them; the
// ticks and the apply note what they saw of the board.
class AutoQualityTest : public ::testing::Test, AutoQualityDesk, SupervisorTicks, SettingsApply {
protected:
    // 30 fps at quality 23 matches none of the levels, so storing any of them is a real change.
    // The old key likewise differs from the scripted hardware signature, which makes a rewritten
    // key visible.
    void SetUp() override {
        Settings s = settings_default();
        s.auto_quality = true;
        s.fps = 30;
        s.quality = 23;
        s.max_height = 0;
        s.auto_key = "old|1x1@1";
        settings.store(s);
        // Events are queued only while a window is set; one test takes it away again to show that.
        set_ui_context(window);
    }

    void run_benchmark(BenchmarkProgress& p, const Settings& s, std::uint32_t pid) override {
        benchmark_pid = pid;
        benchmark_settings = s;
        // Taken before the script runs, so it shows whether the board was already marked when the
        // benchmark began.
        running_during_benchmark = board.running();
        if (benchmark) benchmark(p);
    }
    std::vector<QualityLevel> quality_levels(const Settings&) override { return kLevels; }
    std::string hardware_signature(const Settings&) override { return "GPU|2560x1440@165"; }
    void log(std::string_view line) override { lines.emplace_back(line); }
    // The value tells the two ticks apart: true is the one that stops the buffer for the run,
    // false the one that starts it again.
    void tick_and_wait() override { ticks.push_back(board.running()); }
    Result<Settings> apply(Settings s, SettingsChange) override {
        // Noted before apply_error is looked at, so a failed apply counts here too. Nothing is
        // written to the settings store, so a second run in the same test starts from the same
        // settings.
        applied.push_back(s);
        running_during_apply = board.running();
        // Runs while the apply is still under way, which lets a test ask for another run at that
        // moment.
        if (during_apply) during_apply();
        if (apply_error) return std::unexpected(*apply_error);
        return s;
    }
    Result<Settings> apply_with(const std::function<void(Settings&)>&) override {
        ADD_FAILURE() << "the automatic quality applies whole settings";
        return std::unexpected(std::string("nicht erwartet"));
    }

    // The benchmark's result: these levels measured, that one the best.
    static std::function<void(BenchmarkProgress&)> measured(std::vector<QualityLevel> levels, std::optional<std::size_t> best) {
        // Captures by value, because the returned function is called long after the arguments are
        // gone.
        return [levels, best](BenchmarkProgress& p) {
            // The lock is held to the end of the script, so a reader cannot see finished without
            // the results and the best index.
            auto s = p.state.lock();
            for (const auto& l : levels) s->results.push_back(BenchmarkResult{.level = l});
            s->best = best;
            s->finished = true;
        };
    }

    // The default argument is evaluated on each call, so every run without an argument gets its
    // own progress. It is kept for comparison with what the board publishes.
    bool run(BenchmarkProgressRef p = std::make_shared<BenchmarkProgress>()) {
        progress = p;
        return auto_quality.run(p);
    }

    // Taking empties the queue, so a test that checks several events must keep the list from one
    // call.
    std::vector<AppEvent> events() { return app_events.take(); }
    Settings settings_snapshot() { return settings.snapshot(); }

    test::TempDir home{"reelvane-auto-quality"};
    test::PrivateProgramHome private_home{home.path()};
    std::shared_ptr<test::CountingWindow> window = std::make_shared<test::CountingWindow>();
    SettingsStore settings{settings_default()};
    GameBoard game;
    BenchmarkBoard board;
    AppEvents app_events;
    // Declared after the store, the boards and the event queue, as members are initialised in this
    // order and these are passed in here. The fixture itself plays the desk, the apply and the
    // ticks.
    AutoQuality auto_quality{AutoQualityParts{
        .desk = *this,
        .settings = settings,
        .apply = *this,
        .ticks = *this,
        .game = game,
        .board = board,
        .events = app_events,
    }};
    BenchmarkProgressRef progress;
    std::vector<bool> ticks;  // whether a run was in progress as each tick saw it
    std::vector<Settings> applied;
    std::vector<std::string> lines;
    std::vector<AppEvent> events_seen;
    std::function<void(BenchmarkProgress&)> benchmark;
    std::function<void()> during_apply;
    std::optional<std::string> apply_error;
    std::optional<Settings> benchmark_settings;
    // A value no test passes as a pid, so 4242 in the assertion can only have come from the run.
    std::uint32_t benchmark_pid = 99;
    bool running_during_benchmark = false;
    bool running_during_apply = false;
};

TEST_F(AutoQualityTest, StoresTheBestLevelAndTheHardwareAndAnnouncesTheChange) {
    game.set_game(test::test_game());
    // The lookup is replaced by a fixed answer; the pid set here must travel through the game
    // board to the benchmark.
    game.update_pid([](std::uint32_t) { return 4242u; });
    benchmark = measured(kLevels, 1);
    ASSERT_TRUE(run());

    EXPECT_EQ(ticks, (std::vector<bool>{true, false})) << "stopped for the run, started again after it";
    EXPECT_TRUE(running_during_benchmark);
    EXPECT_EQ(benchmark_pid, 4242u);
    EXPECT_EQ(progress->state.copy().game, "Valorant");
    EXPECT_EQ(board.progress(), progress) << "published for the settings page";
    EXPECT_FALSE(board.running());

    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].fps, 60u);
    EXPECT_EQ(applied[0].quality, 17u);
    EXPECT_EQ(applied[0].max_height, 0u);
    EXPECT_EQ(applied[0].auto_key, "GPU|2560x1440@165");
    EXPECT_EQ(lines, (std::vector<std::string>{"Leistungstest gestartet",
                                               "Automatische Qualität: „Ausgewogen“ (60 FPS, Stufe 17, max 0p)",
                                               "Leistungstest beendet"}));
    events_seen = events();
    // The order counts: the settings change comes first, then the notice.
    ASSERT_EQ(events_seen.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<AppEvent::SettingsChanged>(events_seen[0].kind));
    const auto& notice = std::get<AppEvent::Notice>(events_seen[1].kind);
    EXPECT_EQ(notice.title, "Aufnahme optimiert: Ausgewogen");
    EXPECT_EQ(notice.text, "Beste Qualität, die deinen PC kaum belastet");
    EXPECT_FALSE(notice.error);
}

TEST_F(AutoQualityTest, NoPassingLevelStoresTheFirstLevel) {
    benchmark = measured(kLevels, std::nullopt);
    run();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].fps, 60u);
    EXPECT_EQ(applied[0].quality, 20u);
    EXPECT_EQ(applied[0].max_height, 720u);
    // A best index outside the list counts as none.
    applied.clear();
    // Only the level with quality 15 was measured, yet quality 20 is expected below. The fallback
    // is therefore the first of quality_levels and not the first result.
    benchmark = measured({kLevels[2]}, 5);
    run();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].quality, 20u);
}

TEST_F(AutoQualityTest, TheSameLevelStillWritesTheHardwareButNoNotice) {
    // These are the values of level 1, which the benchmark then finds best, so only the hardware
    // key is left to change.
    Settings s = settings_snapshot();
    s.fps = 60;
    s.quality = 17;
    s.max_height = 0;
    settings.store(s);
    benchmark = measured(kLevels, 1);
    run();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].auto_key, "GPU|2560x1440@165");
    events_seen = events();
    ASSERT_EQ(events_seen.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<AppEvent::SettingsChanged>(events_seen[0].kind));
}

TEST_F(AutoQualityTest, OffOnlyMeasures) {
    benchmark = [this](BenchmarkProgress& p) {
        // The user turns the automatic quality off while the benchmark runs.
        Settings s = settings_snapshot();
        // Switched off in the store after the run has begun. The setting must be read again once
        // the benchmark is done; a copy from the start would still say on and apply level 2.
        s.auto_quality = false;
        settings.store(s);
        measured(kLevels, 2)(p);
    };
    run();
    EXPECT_TRUE(applied.empty());
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(ticks, (std::vector<bool>{true, false}));
    EXPECT_EQ(lines.back(), "Leistungstest beendet");
}

TEST_F(AutoQualityTest, AFailedSaveIsLoggedAndAnnouncesNothing) {
    benchmark = measured(kLevels, 2);
    apply_error = "Einstellungen speichern: Datenträger voll";
    run();
    EXPECT_EQ(lines[1], "Automatische Qualität nicht gespeichert: Einstellungen speichern: Datenträger voll");
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(board.running());
}

TEST_F(AutoQualityTest, WithoutAWindowTheEventsAreDroppedButTheSettingsStored) {
    set_ui_context(nullptr);
    benchmark = measured(kLevels, 2);
    run();
    ASSERT_EQ(applied.size(), 1u);
    // Level 2 is still applied with its 144 fps; the missing window affects only the events.
    EXPECT_EQ(applied[0].fps, 144u);
    EXPECT_TRUE(events().empty());
}

TEST_F(AutoQualityTest, ASecondRequestWhileOneRunsIsRefused) {
    auto second = std::make_shared<BenchmarkProgress>();
    // Starts as true, so a false afterwards proves that the nested request ran and was refused.
    bool second_ran = true;
    benchmark = [&](BenchmarkProgress& p) {
        // Called on the same thread from inside the first run, so the request has to return at
        // once. Waiting for the first run to end would hang here.
        second_ran = auto_quality.run(second);
        measured(kLevels, 0)(p);
    };
    // Also while the result is being applied, no second run slips in.
    bool third_ran = true;
    during_apply = [&] { third_ran = auto_quality.run(std::make_shared<BenchmarkProgress>()); };
    ASSERT_TRUE(run());
    EXPECT_FALSE(second_ran);
    EXPECT_FALSE(third_ran);
    EXPECT_TRUE(running_during_apply);
    EXPECT_EQ(board.progress(), progress) << "the refused request replaced nothing";
    const auto refused = second->state.copy();
    EXPECT_TRUE(refused.finished) << "the page that asked does not wait forever";
    EXPECT_EQ(refused.status, kBenchmarkAlreadyRunning);
    // One line for the request during the benchmark and one for the request during the apply.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(kBenchmarkAlreadyRunning)), 2);
    EXPECT_EQ(applied.size(), 1u);
    EXPECT_FALSE(board.running());
}

TEST_F(AutoQualityTest, ABenchmarkThatThrowsStillRestartsTheBuffer) {
    benchmark = [](BenchmarkProgress&) { throw std::runtime_error("kaputt"); };
    // The exception reaches the caller, but the mark on the board is cleared and the second tick
    // made on the way out.
    EXPECT_THROW(run(), std::runtime_error);
    EXPECT_FALSE(board.running());
    EXPECT_EQ(ticks, (std::vector<bool>{true, false}));
    EXPECT_TRUE(applied.empty());
    // And the next run is not refused.
    benchmark = measured(kLevels, 0);
    // A mark left on the board by the failed run would make this return false.
    EXPECT_TRUE(run());
}

// The program's benchmark records through the recorder engine it is given:
// what each level's recording is asked for.
class BenchmarkThroughTheEngine : public ::testing::Test {
protected:
    // Every start fails, so the run does not wait out the measuring windows.
    BenchmarkState run(const Settings& s, std::uint32_t game_pid) {
        // One failure for each of the three levels. They are queued anew on every call, as the
        // test below runs the benchmark twice.
        for (int i = 0; i < 3; ++i) engine->fail_next("Bildschirmquelle fehlt");
        BenchmarkProgress p;
        run_benchmark(p, s, game_pid, *engine);
        return p.state.copy();
    }

    test::TempDir home{"reelvane-bench-engine"};
    test::PrivateProgramHome private_home{home.path()};
    std::shared_ptr<test::FakeEngine> engine = std::make_shared<test::FakeEngine>();
};

TEST_F(BenchmarkThroughTheEngine, EachLevelRecordsEveryFrameSlotAtItsSizeIntoTheWorkFolder) {
    Settings s = settings_default();
    // With the capture of the game off, the pid passed in must not reach the recording, hence the
    // 0 expected below. The second run turns it on and expects 4242.
    s.capture_game = false;
    s.mic = true;
    const auto state = run(s, 4242);

    // The expected values come from the program's own functions, so the test holds on whatever
    // screen it runs.
    const auto levels = quality_levels(s);
    const auto source = capture_source_size(s);
    const auto data = data_dir();
    ASSERT_TRUE(data.has_value());
    ASSERT_EQ(engine->starts.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(levels[i].name);
        const auto& start = engine->starts[i];
        EXPECT_EQ(start.ring_base, *data / "bench-test");
        EXPECT_EQ(start.log_path, *recorder_log_path());
        EXPECT_TRUE(start.config.constant_frame_rate) << "an unchanged screen must not read as a slow encoder";
        EXPECT_EQ(start.config.target_size, video::level_size(source, levels[i].max_height));
        EXPECT_EQ(start.config.fps, levels[i].fps);
        EXPECT_EQ(start.config.quality, levels[i].quality);
        EXPECT_EQ(start.config.clip_seconds, 10u);
        EXPECT_EQ(start.config.window_pid, 0u) << "the screen is recorded unless the game is";
        EXPECT_TRUE(start.config.mic);
    }
    // A level that could not start still gets a result carrying its error, and the run goes on to
    // the next one. With three failures there is no best level.
    ASSERT_EQ(state.results.size(), 3u);
    for (const auto& r : state.results) EXPECT_EQ(r.error, "Bildschirmquelle fehlt");
    EXPECT_EQ(state.best, std::nullopt);
    EXPECT_TRUE(state.finished);
    EXPECT_FALSE(std::filesystem::exists(*data / "bench-test")) << "the test recordings' folder stays behind";

    s.capture_game = true;
    // Emptied so that index 0 below is the second run's first start.
    engine->starts.clear();
    run(s, 4242);
    ASSERT_EQ(engine->starts.size(), 3u);
    EXPECT_EQ(engine->starts[0].config.window_pid, 4242u);
}

}  // namespace
}  // namespace reelvane
