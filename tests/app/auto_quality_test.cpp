// The automatic quality around a scripted benchmark: the buffer stopped and
// started again, one run at a time, what is stored, logged and announced.

#include "app/auto_quality.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <variant>

#include "app/recorder_setup.hpp"
#include "app_fakes.hpp"
#include "base/folders.hpp"
#include "app/app_state.hpp"

namespace reelvane {
namespace {

const std::vector<QualityLevel> kLevels = {
    {"Leistung", "", 60, 20, 720},
    {"Ausgewogen", "", 60, 17, 0},
    {"Qualität", "", 144, 15, 0},
};

class AutoQuality : public ::testing::Test {
protected:
    void SetUp() override {
        Settings s = settings_default();
        s.auto_quality = true;
        s.fps = 30;
        s.quality = 23;
        s.max_height = 0;
        s.auto_key = "old|1x1@1";
        store_settings(s);
        set_ui_context(window);
    }

    AutoQualityServices services() {
        AutoQualityServices sv;
        sv.supervisor_tick = [this] { ticks.push_back(app_state().benchmark_running.load()); };
        sv.run_benchmark = [this](BenchmarkProgress& p, const Settings& s, std::uint32_t pid) {
            benchmark_pid = pid;
            benchmark_settings = s;
            running_during_benchmark = app_state().benchmark_running.load();
            if (benchmark) benchmark(p);
        };
        sv.apply_settings = [this](const Settings& s) -> Result<Settings> {
            applied.push_back(s);
            running_during_apply = app_state().benchmark_running.load();
            if (during_apply) during_apply();
            if (apply_error) return std::unexpected(*apply_error);
            return s;
        };
        sv.quality_levels = [](const Settings&) { return kLevels; };
        sv.hardware_signature = [](const Settings&) { return std::string("GPU|2560x1440@165"); };
        sv.log = [this](std::string_view line) { lines.emplace_back(line); };
        return sv;
    }

    // The benchmark's result: these levels measured, that one the best.
    static std::function<void(BenchmarkProgress&)> measured(std::vector<QualityLevel> levels, std::optional<std::size_t> best) {
        return [levels, best](BenchmarkProgress& p) {
            auto s = p.state.lock();
            for (const auto& l : levels) s->results.push_back(BenchmarkResult{.level = l});
            s->best = best;
            s->finished = true;
        };
    }

    bool run(BenchmarkProgressRef p = std::make_shared<BenchmarkProgress>()) {
        progress = p;
        return run_auto_quality(app_state(), p, services());
    }

    std::vector<AppEvent> events() { return std::exchange(*app_state().events.lock(), {}); }
    std::size_t notices() {
        std::size_t n = 0;
        for (const auto& e : events_seen) n += std::holds_alternative<AppEvent::Notice>(e.kind);
        return n;
    }

    test::TempDir home{"reelvane-auto-quality"};
    test::AppStateReset reset{home.path()};
    std::shared_ptr<test::CountingWindow> window = std::make_shared<test::CountingWindow>();
    BenchmarkProgressRef progress;
    std::vector<bool> ticks;  // benchmark_running as each tick saw it
    std::vector<Settings> applied;
    std::vector<std::string> lines;
    std::vector<AppEvent> events_seen;
    std::function<void(BenchmarkProgress&)> benchmark;
    std::function<void()> during_apply;
    std::optional<std::string> apply_error;
    std::optional<Settings> benchmark_settings;
    std::uint32_t benchmark_pid = 99;
    bool running_during_benchmark = false;
    bool running_during_apply = false;
};

TEST_F(AutoQuality, StoresTheBestLevelAndTheHardwareAndAnnouncesTheChange) {
    app_state().current_game.replace(test::test_game());
    app_state().game_pid.replace(4242);
    benchmark = measured(kLevels, 1);
    ASSERT_TRUE(run());

    EXPECT_EQ(ticks, (std::vector<bool>{true, false})) << "stopped for the run, started again after it";
    EXPECT_TRUE(running_during_benchmark);
    EXPECT_EQ(benchmark_pid, 4242u);
    EXPECT_EQ(progress->state.copy().game, "Valorant");
    EXPECT_EQ(app_state().benchmark.copy(), progress) << "published for the settings page";
    EXPECT_FALSE(app_state().benchmark_running.load());

    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].fps, 60u);
    EXPECT_EQ(applied[0].quality, 17u);
    EXPECT_EQ(applied[0].max_height, 0u);
    EXPECT_EQ(applied[0].auto_key, "GPU|2560x1440@165");
    EXPECT_EQ(lines, (std::vector<std::string>{"Leistungstest gestartet",
                                               "Automatische Qualität: „Ausgewogen“ (60 FPS, Stufe 17, max 0p)",
                                               "Leistungstest beendet"}));
    events_seen = events();
    ASSERT_EQ(events_seen.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<AppEvent::SettingsChanged>(events_seen[0].kind));
    const auto& notice = std::get<AppEvent::Notice>(events_seen[1].kind);
    EXPECT_EQ(notice.title, "Aufnahme optimiert: Ausgewogen");
    EXPECT_EQ(notice.text, "Beste Qualität, die deinen PC kaum belastet");
    EXPECT_FALSE(notice.error);
}

TEST_F(AutoQuality, NoPassingLevelStoresTheFirstLevel) {
    benchmark = measured(kLevels, std::nullopt);
    run();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].fps, 60u);
    EXPECT_EQ(applied[0].quality, 20u);
    EXPECT_EQ(applied[0].max_height, 720u);
    // A best index outside the list counts as none.
    applied.clear();
    benchmark = measured({kLevels[2]}, 5);
    run();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].quality, 20u);
}

TEST_F(AutoQuality, TheSameLevelStillWritesTheHardwareButNoNotice) {
    Settings s = settings_snapshot();
    s.fps = 60;
    s.quality = 17;
    s.max_height = 0;
    store_settings(s);
    benchmark = measured(kLevels, 1);
    run();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].auto_key, "GPU|2560x1440@165");
    events_seen = events();
    ASSERT_EQ(events_seen.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<AppEvent::SettingsChanged>(events_seen[0].kind));
}

TEST_F(AutoQuality, OffOnlyMeasures) {
    benchmark = [](BenchmarkProgress& p) {
        // The user turns the automatic quality off while the benchmark runs.
        Settings s = settings_snapshot();
        s.auto_quality = false;
        store_settings(s);
        measured(kLevels, 2)(p);
    };
    run();
    EXPECT_TRUE(applied.empty());
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(ticks, (std::vector<bool>{true, false}));
    EXPECT_EQ(lines.back(), "Leistungstest beendet");
}

TEST_F(AutoQuality, AFailedSaveIsLoggedAndAnnouncesNothing) {
    benchmark = measured(kLevels, 2);
    apply_error = "Einstellungen speichern: Datenträger voll";
    run();
    EXPECT_EQ(lines[1], "Automatische Qualität nicht gespeichert: Einstellungen speichern: Datenträger voll");
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(app_state().benchmark_running.load());
}

TEST_F(AutoQuality, WithoutAWindowTheEventsAreDroppedButTheSettingsStored) {
    set_ui_context(nullptr);
    benchmark = measured(kLevels, 2);
    run();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].fps, 144u);
    EXPECT_TRUE(events().empty());
}

TEST_F(AutoQuality, ASecondRequestWhileOneRunsIsRefused) {
    auto second = std::make_shared<BenchmarkProgress>();
    bool second_ran = true;
    benchmark = [&](BenchmarkProgress& p) {
        second_ran = run_auto_quality(app_state(), second, services());
        measured(kLevels, 0)(p);
    };
    // Also while the result is being applied, no second run slips in.
    bool third_ran = true;
    during_apply = [&] { third_ran = run_auto_quality(app_state(), std::make_shared<BenchmarkProgress>(), services()); };
    ASSERT_TRUE(run());
    EXPECT_FALSE(second_ran);
    EXPECT_FALSE(third_ran);
    EXPECT_TRUE(running_during_apply);
    EXPECT_EQ(app_state().benchmark.copy(), progress) << "the refused request replaced nothing";
    const auto refused = second->state.copy();
    EXPECT_TRUE(refused.finished) << "the page that asked does not wait forever";
    EXPECT_EQ(refused.status, kBenchmarkAlreadyRunning);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(kBenchmarkAlreadyRunning)), 2);
    EXPECT_EQ(applied.size(), 1u);
    EXPECT_FALSE(app_state().benchmark_running.load());
}

TEST_F(AutoQuality, ABenchmarkThatThrowsStillRestartsTheBuffer) {
    benchmark = [](BenchmarkProgress&) { throw std::runtime_error("kaputt"); };
    EXPECT_THROW(run(), std::runtime_error);
    EXPECT_FALSE(app_state().benchmark_running.load());
    EXPECT_EQ(ticks, (std::vector<bool>{true, false}));
    EXPECT_TRUE(applied.empty());
    // And the next run is not refused.
    benchmark = measured(kLevels, 0);
    EXPECT_TRUE(run());
}

// The program's benchmark records through the recorder engine bound at
// start-up: what each level's recording is asked for.
class BenchmarkThroughTheEngine : public ::testing::Test {
protected:
    void SetUp() override { set_bench_services({.engine = engine, .counters = {}}); }
    void TearDown() override { set_bench_services({}); }

    // Every start fails, so the run does not wait out the measuring windows.
    BenchmarkState run(const Settings& s, std::uint32_t game_pid) {
        for (int i = 0; i < 3; ++i) engine->fail_next("Bildschirmquelle fehlt");
        BenchmarkProgress p;
        run_benchmark(p, s, game_pid);
        return p.state.copy();
    }

    test::TempDir home{"reelvane-bench-engine"};
    test::AppStateReset reset{home.path()};
    std::shared_ptr<test::FakeEngine> engine = std::make_shared<test::FakeEngine>();
};

TEST_F(BenchmarkThroughTheEngine, EachLevelRecordsEveryFrameSlotAtItsSizeIntoTheWorkFolder) {
    Settings s = settings_default();
    s.capture_game = false;
    s.mic = true;
    const auto state = run(s, 4242);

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
    ASSERT_EQ(state.results.size(), 3u);
    for (const auto& r : state.results) EXPECT_EQ(r.error, "Bildschirmquelle fehlt");
    EXPECT_EQ(state.best, std::nullopt);
    EXPECT_TRUE(state.finished);
    EXPECT_FALSE(std::filesystem::exists(*data / "bench-test")) << "the test recordings' folder stays behind";

    s.capture_game = true;
    engine->starts.clear();
    run(s, 4242);
    ASSERT_EQ(engine->starts.size(), 3u);
    EXPECT_EQ(engine->starts[0].config.window_pid, 4242u);
}

}  // namespace
}  // namespace reelvane
