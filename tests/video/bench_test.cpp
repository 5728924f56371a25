// The benchmark's rules on plain data and its whole run on a scripted
// machine: levels, sizes, the measured values, pass and re-test, the
// recommendation, the log line, and the GPU load from DRM engine times.

#include "video/bench.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>

#include "video/gpu_load.hpp"

namespace reelvane::video {
namespace {

using namespace std::chrono_literals;

// The pairs of neighbouring cases pin the thresholds. A source up to 1080 lines caps the lowest
// level at 720, and from 1081 at 1080. The top level gets 144 fps from 140 Hz, 120 fps from 115 to
// 139 Hz and 60 fps below that.
TEST(QualityLevels, FollowTheSourceHeightAndTheRefreshRate) {
    const struct {
        std::uint32_t height, refresh;
        std::uint32_t low_max_height, top_fps;
    } cases[] = {
        {1080, 60, 720, 60},   {720, 60, 720, 60},     {1081, 60, 1080, 60}, {1440, 165, 1080, 144},
        {1440, 140, 1080, 144}, {1440, 139, 1080, 120}, {1080, 115, 720, 120}, {1080, 114, 720, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << "p @ " << c.refresh << " Hz");
        const auto levels = quality_levels(c.height, c.refresh);
        ASSERT_EQ(levels.size(), 3u);
        // The last three values are frame rate, quality number and height limit, where a limit of
        // 0 means the source size is kept. Only the lowest level's limit and the top level's rate
        // depend on the source.
        EXPECT_EQ(levels[0], (QualityLevel{"Leistung", "Kaum spürbar, auch auf schwächeren PCs", 60, 20, c.low_max_height}));
        EXPECT_EQ(levels[1], (QualityLevel{"Ausgewogen", "Volle Auflösung, gute Qualität", 60, 17, 0}));
        EXPECT_EQ(levels[2], (QualityLevel{"Qualität", "Bestes Bild, flüssigste Clips", c.top_fps, 15, 0}));
    }
}

// The width follows the height limit in proportion and is cut, not rounded up. Both sides then
// drop to even numbers, but only when the picture is really scaled: an odd source without a limit
// stays odd.
TEST(LevelSize, ScalesDownToEvenNumbersOnly) {
    EXPECT_EQ(level_size({2560, 1440}, 1080), PixelSize(1920, 1080));
    EXPECT_EQ(level_size({1920, 1080}, 720), PixelSize(1280, 720));
    EXPECT_EQ(level_size({1366, 768}, 720), PixelSize(1280, 720)) << "1366 × 720 / 768 = 1280.6";
    EXPECT_EQ(level_size({1000, 750}, 721), PixelSize(960, 720)) << "961 and 721 rounded down to even";
    EXPECT_EQ(level_size({1920, 1080}, 1080), PixelSize(1920, 1080)) << "not below the source";
    EXPECT_EQ(level_size({1921, 1081}, 0), PixelSize(1921, 1081)) << "no limit leaves the source as it is";
    EXPECT_EQ(level_size({65535, 65535}, 720), PixelSize(720, 720)) << "no 32-bit overflow";
}

TEST(HardwareSignature, NameSizeAndRefresh) {
    EXPECT_EQ(hardware_signature_text("AMD Radeon RX 7800 XT", {2560, 1440}, 165), "AMD Radeon RX 7800 XT|2560x1440@165");
    EXPECT_EQ(hardware_signature_text("", {1920, 1080}, 60), "|1920x1080@60");
}

TEST(BenchMetrics, Formulas) {
    BenchWindow w;
    // The counters are totals in the order encoded frames, skipped frames, bytes. The non-zero
    // start values make sure that only the difference between the two readings counts.
    w.before = {1000, 10, 5'000'000};
    w.after = {1000 + 240, 10 + 6, 5'000'000 + 12'500'000};
    w.cpu_seconds = 1.2;
    w.seconds = 4.0;
    w.processors = 8;
    w.idle_cpu = 1.5;
    w.gpu = GpuSample{12.0, 35.0};
    w.idle_gpu = 2.0;
    const auto m = bench_metrics(w);
    // Worked through: 240 frames in 4 s are 60 fps; 6 skipped of 240 + 6 slots are about 2.44 %;
    // 1.2 processor seconds over 4 s and 8 processors are 3.75 %, less 1.5 % idle gives 2.25 %;
    // 12.5 million bytes in 4 s are 25 Mbit/s.
    EXPECT_DOUBLE_EQ(m.fps, 60.0);
    EXPECT_DOUBLE_EQ(m.skipped_percent, 6 * 100.0 / 246);
    EXPECT_DOUBLE_EQ(m.cpu_load, 1.2 / 4 / 8 * 100 - 1.5);
    EXPECT_EQ(m.gpu_load, 10.0);
    EXPECT_EQ(m.encoder_load, 35.0) << "the encoder load is not reduced by an idle value";
    EXPECT_DOUBLE_EQ(m.bitrate_mbps, 25.0);

    // Idle readings can exceed those of the window, since both are separate measurements. 3.75 −
    // 50 and 12 − 40 must then end at 0 rather than at a negative load.
    BenchWindow idle_heavier = w;
    idle_heavier.idle_cpu = 50;
    idle_heavier.idle_gpu = 40;
    EXPECT_EQ(bench_metrics(idle_heavier).cpu_load, 0) << "never below zero";
    EXPECT_EQ(bench_metrics(idle_heavier).gpu_load, 0.0);

    // With equal counters the skipped share would be 0 / 0. It is defined as 100 % so that a
    // recording without any frame cannot pass. A missing GPU sample stays missing even though an
    // idle value is set.
    BenchWindow nothing = w;
    nothing.after = nothing.before;
    nothing.gpu.reset();
    const auto none = bench_metrics(nothing);
    EXPECT_EQ(none.skipped_percent, 100) << "no frame slot at all";
    EXPECT_EQ(none.fps, 0);
    EXPECT_FALSE(none.gpu_load);
    EXPECT_FALSE(none.encoder_load);
}

// Builds a result holding just what pass and re-test look at: the target rate, the measured rate,
// the skipped share and an error. The loads keep their defaults.
BenchmarkResult result(std::uint32_t level_fps, float fps, float skipped, std::optional<std::string> error = {}) {
    BenchmarkResult r;
    r.level = {"Qualität", "", level_fps, 15, 0};
    r.fps = fps;
    r.skipped_percent = skipped;
    r.error = std::move(error);
    return r;
}

// The rate limit is inclusive and the skipped limit exclusive: 57 of 60 fps passes, while exactly
// 3 % skipped fails. An error overrides perfect numbers.
TEST(LevelPass, NinetyFivePercentOfTheRateAndUnderThreePercentSkipped) {
    const struct {
        const char* name;
        BenchmarkResult r;
        bool passed;
    } cases[] = {
        {"exactly 0.95 × 60", result(60, 57.0F, 0), true},
        {"just below", result(60, 56.9F, 0), false},
        {"2.99 % skipped", result(60, 60, 2.99F), true},
        {"3 % skipped", result(60, 60, 3.0F), false},
        {"an error never passes", result(60, 60, 0, "Aufnahme weg"), false},
        {"144 at 136.8", result(144, 136.8F, 0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(level_passed(c.r), c.passed);
    }
}

// The first argument is the level's index, 2 being the top. The rate steps down 144 → 120 → 60:
// 130 fps misses 0.95 × 144 = 136.8, so 120 is tried next, and 100 fps misses 0.95 × 120 = 114, so
// 60 follows.
TEST(LevelRetest, OnlyTheTopLevelFailingWithoutErrorAbove60) {
    EXPECT_EQ(retest_fps(2, result(144, 130, 0)), 120u);
    EXPECT_EQ(retest_fps(2, result(120, 100, 0)), 60u);
    EXPECT_EQ(retest_fps(2, result(60, 30, 0)), std::nullopt) << "60 is the floor";
    EXPECT_EQ(retest_fps(2, result(144, 144, 0)), std::nullopt) << "passed";
    EXPECT_EQ(retest_fps(2, result(144, 0, 100, "Start fehlgeschlagen")), std::nullopt) << "an error is final";
    EXPECT_EQ(retest_fps(1, result(144, 100, 0)), std::nullopt) << "other levels are measured once";
}

// The target is 60 fps, so the measured 60 passes and 40 fails against the limit of 57. This lets
// the recommendation cases vary the loads and the pass separately.
BenchmarkResult measured(const char* name, float cpu, std::optional<float> gpu, std::optional<float> enc, bool pass = true) {
    BenchmarkResult r = result(60, pass ? 60.0F : 40.0F, 0);
    r.level.name = name;
    r.cpu_load = cpu;
    r.gpu_load = gpu;
    r.encoder_load = enc;
    return r;
}

// A level is light when it passes with at most 5 % CPU, 5 % GPU and 60 % encoder load; the "all
// light" case sits exactly on these limits. The answer is an index into the results. If no passing
// level is light, the first passing one wins, even when a higher one passes too.
TEST(Recommendation, TheHighestLightLevelElseTheFirstPassing) {
    const struct {
        const char* name;
        std::vector<BenchmarkResult> results;
        std::optional<std::size_t> best;
    } cases[] = {
        {"8 % CPU at the top, 3 % below",
         {measured("L", 1, 1, 10), measured("A", 3, 2, 20), measured("Q", 8, 2, 20)}, 1},
        {"all light", {measured("L", 1, 1, 10), measured("A", 2, 2, 20), measured("Q", 5, 5, 60)}, 2},
        {"unknown GPU and encoder do not block", {measured("L", 1, {}, {}), measured("A", 1, {}, {})}, 1},
        {"GPU above 5 %", {measured("L", 1, 1, 1), measured("A", 1, 5.5F, 1)}, 0},
        {"encoder above 60 %", {measured("L", 1, 1, 1), measured("A", 1, 1, 61)}, 0},
        {"none light: the first passing", {measured("L", 9, 1, 1, false), measured("A", 9, 1, 1), measured("Q", 9, 9, 9)}, 1},
        {"none passes", {measured("L", 1, 1, 1, false), measured("A", 1, 1, 1, false)}, std::nullopt},
        {"nothing measured", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recommend(c.results), c.best);
    }
}

TEST(BenchLogLine, OneDecimalAndWholeOptionalLoads) {
    BenchmarkResult r;
    r.level = {"Ausgewogen", "", 60, 17, 0};
    r.width = 2560;
    r.height = 1440;
    r.fps = 59.94F;
    // 0.25 is exactly representable in binary, so formatting to one decimal meets a true tie and
    // rounds to the even digit, 0.2. The GPU load of 4.6 becomes the whole number 5.
    r.skipped_percent = 0.25F;
    r.cpu_load = 3.04F;
    r.gpu_load = 4.6F;
    r.bitrate_mbps = 21.37F;
    EXPECT_EQ(bench_log_line(r),
              "Leistungstest Ausgewogen: 2560×1440 @ 60 FPS Q17 → 59.9 FPS, 0.2 % ausgelassen, CPU 3.0 %, GPU Some(5) %, "
              "Encoder None %, 21.4 Mbit/s");
    r.error = "Bildschirmquelle wurde geschlossen";
    EXPECT_TRUE(bench_log_line(r).ends_with(", Fehler: Bildschirmquelle wurde geschlossen"));
}

// ---- the GPU load ----

platform::DrmClient client(std::uint64_t id, std::vector<platform::DrmEngineTime> engines, std::string pdev = "0000:03:00.0") {
    // Device and id together identify a client, so two lists built with the default device
    // describe the same client wherever the ids match. Each engine entry holds its name, its busy
    // time in nanoseconds and its capacity.
    return platform::DrmClient{"amdgpu", std::move(pdev), id, std::move(engines)};
}

TEST(EngineSample, ShareOfTheIntervalPerEngineKind) {
    const std::vector<platform::DrmClient> before = {
        client(1, {{"gfx", 1'000'000'000, 1}, {"enc", 0, 1}, {"dma", 0, 1}})};
    const std::vector<platform::DrmClient> after = {
        client(1, {{"gfx", 1'500'000'000, 1}, {"enc", 300'000'000, 1}, {"dma", 900'000'000, 1}}),
        // Opened during the interval: all its time is in it.
        client(2, {{"compute", 100'000'000, 1}, {"enc_1", 600'000'000, 1}})};
    // Over 2 s, gfx gained 0.5 s = 25 % and the new client's compute 0.1 s = 5 %. The encoders
    // gained 0.3 s = 15 % and 0.6 s = 30 %; they are not summed, the larger one is reported.
    const auto s = engine_sample(before, after, 2.0);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->gpu, 25.0 + 5.0) << "graphics and compute add up; copy engines do not count";
    EXPECT_DOUBLE_EQ(s->encoder, 30.0) << "the busiest encoder engine";
}

TEST(EngineSample, CapacityAndCountersThatRestart) {
    // Two video engines for 1 s, each fully busy for half of it: 50 %.
    const std::vector<platform::DrmClient> before = {client(7, {{"video", 0, 2}, {"render", 900, 1}})};
    // The video time of 1 s is divided by the capacity of 2. The render counter falls from 900 to
    // 100 ns; a plain unsigned difference would wrap to a huge value, so the new reading counts in
    // full.
    const std::vector<platform::DrmClient> after = {client(7, {{"video", 1'000'000'000, 2}, {"render", 100, 1}})};
    const auto s = engine_sample(before, after, 1.0);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->encoder, 50.0);
    EXPECT_NEAR(s->gpu, 100 / 1e9 * 100, 1e-12) << "a counter that went back belongs to a new client";

    EXPECT_FALSE(engine_sample(before, {}, 1.0)) << "no client with engines: no sample";
    EXPECT_FALSE(engine_sample(before, after, 0)) << "no time passed";
    // The same client id on another device is another client.
    const std::vector<platform::DrmClient> on_other_device = {client(7, {{"gfx", 500'000'000, 1}}, "0000:04:00.0")};
    // Matched by id alone, the difference would be 0. Because the device differs, the client
    // counts as new and its whole 0.5 s falls into the 1 s interval: 50 %.
    const std::vector<platform::DrmClient> now = {client(7, {{"gfx", 500'000'000, 1}})};
    const auto other = engine_sample(on_other_device, now, 1.0);
    ASSERT_TRUE(other);
    EXPECT_DOUBLE_EQ(other->gpu, 50.0);
}

TEST(EngineKind, DriverNames) {
    for (const char* g : {"gfx", "compute", "render", "rcs", "ccs", "gpu", "fragment", "vertex-tiler"})
        EXPECT_EQ(engine_kind(g), EngineKind::graphics) << g;
    for (const char* e : {"enc", "enc_1", "video", "vcs", "vcn_unified"}) EXPECT_EQ(engine_kind(e), EngineKind::encoder) << e;
    // These names guard against loose matching: "video-enhance" shares its beginning with the
    // encoder engine "video" yet must not count as one, and a decoder is no encoder either.
    for (const char* o : {"dma", "copy", "dec", "jpeg", "video-enhance", "bcs"}) EXPECT_EQ(engine_kind(o), EngineKind::other) << o;
}

// ---- the whole run ----

// A machine whose clock moves only when the run sleeps, whose recordings
// encode at a scripted rate, and whose processor time grows with the load
// scripted for the running level.
class ScriptedMachine final : public BenchHost {
public:
    struct Level {
        double fps = 0;            // frames encoded per second of this recording
        double skipped_per_s = 0;
        double cpu_percent = 0;    // of all processors, while it runs
        double gpu_percent = 0;
        double bytes_per_s = 0;
        std::optional<std::string> start_error;
        bool dies = false;         // stops being healthy during the window
    };

    PixelSize source{2560, 1440};
    std::uint32_t refresh = 165;
    bool gpu_counters = true;
    std::deque<Level> script;     // one entry per recording start, in order
    std::vector<std::string> lines;
    struct Start {
        PixelSize size;
        std::uint32_t fps, quality;
    };
    // Every attempt is recorded, including those whose start then fails, so the indices match the
    // order of the script.
    std::vector<Start> starts;
    bool finished = false;
    std::vector<double> progress_seen;
    BenchmarkProgress* progress = nullptr;

    PixelSize capture_source_size() override { return source; }
    std::uint32_t refresh_rate() override { return refresh; }
    std::uint32_t processors() override { return 4; }
    double cpu_seconds() override { return cpu_; }
    std::chrono::steady_clock::time_point now() override { return t_; }
    // All the machine's quantities grow here in step with the clock. The run therefore needs no
    // real time, and its results depend only on the script and on how long it sleeps.
    void sleep(std::chrono::milliseconds d) override {
        const double s = std::chrono::duration<double>(d).count();
        t_ += d;
        // Converts a share of all 4 processors into processor seconds. With 3 % scripted, 1 s adds
        // 1 × 4 × (3 + 2) / 100 = 0.2, which the run must turn back into 5 % and reduce by the
        // idle 2 %.
        cpu_ += s * 4 * ((running_ ? running_->cpu_percent : 0) + kIdleCpu) / 100;
        gpu_busy_ += s * ((running_ ? running_->gpu_percent : 0) + kIdleGpu);
        if (running_) {
            encoded_ += running_->fps * s;
            skipped_ += running_->skipped_per_s * s;
            bytes_ += running_->bytes_per_s * s;
            alive_ -= s;
        }
        if (progress) progress_seen.push_back(progress->state.copy().progress);
    }
    bool open_gpu_counters() override { return gpu_counters; }
    // Each call reports the mean load since the previous call and moves the baseline. A sample
    // covers a window only if another call was made at the window's start; the very first one
    // spans the 10 hours since the zero time point and is close to 0.
    std::optional<GpuSample> gpu_sample() override {
        const auto seconds = std::chrono::duration<double>(t_ - sampled_at_).count();
        const double busy = gpu_busy_ - sampled_busy_;
        sampled_at_ = t_;
        sampled_busy_ = gpu_busy_;
        if (seconds <= 0) return GpuSample{0, 0};
        return GpuSample{busy / seconds, running_ ? 20.0 : 0.0};
    }
    // The totals run on across recordings and are cut to whole numbers, so a level's values can
    // come only from the difference of two readings.
    BenchCounters counters() override {
        return {static_cast<std::uint64_t>(encoded_), static_cast<std::uint64_t>(skipped_), static_cast<std::uint64_t>(bytes_)};
    }

    class Recording final : public BenchRecording {
    public:
        explicit Recording(ScriptedMachine& m) : m_(m) {}
        // Destroying the recording is what stops it. The run has to release it before the next
        // start and before finish, as both expect that nothing is running.
        ~Recording() override { m_.running_.reset(); }
        // Reads the running level, which is set as long as this object lives. A dying recording
        // turns unhealthy once sleep has used up its remaining time.
        bool is_healthy() override { return !m_.running_->dies || m_.alive_ > 0; }
        std::string last_error() override { return "Bildschirmquelle wurde geschlossen"; }

    private:
        ScriptedMachine& m_;
    };

    Result<std::unique_ptr<BenchRecording>> start_recording(PixelSize size, std::uint32_t fps, std::uint32_t quality) override {
        starts.push_back({size, fps, quality});
        EXPECT_FALSE(running_) << "a recording still runs";
        EXPECT_FALSE(script.empty()) << "more recordings than scripted";
        // An exhausted script has already failed the expectation above; the empty level lets the
        // run carry on to its end instead of reading from an empty queue.
        Level level = script.empty() ? Level{} : script.front();
        if (!script.empty()) script.pop_front();
        // The script entry is used up but no level starts running, so the machine stays at its
        // idle load after a failed start.
        if (level.start_error) return std::unexpected(*level.start_error);
        running_ = level;
        alive_ = 2.5;  // a dying recording goes 1 s into the window
        return std::unique_ptr<BenchRecording>(new Recording(*this));
    }
    void log(std::string_view line) override { lines.emplace_back(line); }
    void finish() override {
        EXPECT_FALSE(running_);
        finished = true;
    }

private:
    static constexpr double kIdleCpu = 2.0;
    static constexpr double kIdleGpu = 1.0;
    std::chrono::steady_clock::time_point t_{std::chrono::hours(10)};
    double cpu_ = 0, gpu_busy_ = 0, encoded_ = 0, skipped_ = 0, bytes_ = 0, alive_ = 0;
    double sampled_busy_ = 0;
    std::chrono::steady_clock::time_point sampled_at_{};
    std::optional<Level> running_;
};

BenchmarkState run(ScriptedMachine& m) {
    BenchmarkProgress p;
    m.progress = &p;
    run_benchmark(p, m);
    // The progress object is local to this function, so the machine must drop its pointer before
    // returning; the state handed back is a copy.
    m.progress = nullptr;
    return p.state.copy();
}

TEST(RunBenchmark, TopLevelMeasuredAgainAtLowerRatesAndTheLightestPassingRecommended) {
    ScriptedMachine m;  // 2560×1440 at 165 Hz
    m.script = {
        {.fps = 60, .cpu_percent = 1, .gpu_percent = 2, .bytes_per_s = 1e6},
        {.fps = 60, .cpu_percent = 3, .gpu_percent = 3, .bytes_per_s = 2.5e6},
        {.fps = 130, .cpu_percent = 3, .gpu_percent = 3},   // below 0.95 × 144
        {.fps = 115, .cpu_percent = 8, .gpu_percent = 3},   // at least 0.95 × 120, but 8 % CPU
    };
    // Three levels need four recordings: 130 fps fails at 144, and the re-test at 120 passes with
    // 115 ≥ 114.
    const BenchmarkState s = run(m);

    ASSERT_EQ(m.starts.size(), 4u);
    EXPECT_EQ(m.starts[0].size, PixelSize(1920, 1080));
    EXPECT_EQ(m.starts[0].quality, 20u);
    EXPECT_EQ(m.starts[1].size, PixelSize(2560, 1440));
    EXPECT_EQ(m.starts[2].fps, 144u);
    EXPECT_EQ(m.starts[3].fps, 120u);

    ASSERT_EQ(s.results.size(), 3u) << "the failed 144-fps try is not kept";
    const auto& top = s.results[2];
    EXPECT_EQ(top.level.fps, 120u) << "kept with the rate actually tried";
    EXPECT_NEAR(top.fps, 115, 0.01);
    EXPECT_TRUE(level_passed(top));
    EXPECT_NEAR(s.results[0].cpu_load, 1, 0.01) << "extra over the idle load";
    ASSERT_TRUE(s.results[0].gpu_load);
    EXPECT_NEAR(*s.results[0].gpu_load, 2, 0.01);
    // 2.5 million bytes per second × 8 = 20 Mbit/s.
    EXPECT_NEAR(s.results[1].bitrate_mbps, 20, 0.01);
    EXPECT_EQ(s.results[1].skipped_percent, 0);
    EXPECT_EQ(s.best, 1u) << "8 % CPU at the top level leaves Ausgewogen";
    EXPECT_TRUE(s.finished);
    EXPECT_EQ(s.progress, 1.0);
    EXPECT_EQ(s.status, "");
    EXPECT_TRUE(m.finished);

    // The discarded 144-fps try is logged as well, so there is one line more than there are
    // results.
    ASSERT_EQ(m.lines.size(), 4u) << "one line per measurement";
    EXPECT_TRUE(m.lines[2].starts_with("Leistungstest Qualität: 2560×1440 @ 144 FPS Q15 → 130.0 FPS")) << m.lines[2];
    // The measured windows move the progress forward, up to 1 at the top level's last step.
    ASSERT_FALSE(m.progress_seen.empty());
    EXPECT_DOUBLE_EQ(*std::max_element(m.progress_seen.begin(), m.progress_seen.end()), 1.0);
    EXPECT_DOUBLE_EQ(m.progress_seen.front(), 0.02) << "the idle measurement";
}

TEST(RunBenchmark, FailedStartsAndDeadRecordingsAreKeptWithTheirErrorAndNeverPass) {
    ScriptedMachine m;
    m.source = {1920, 1080};
    m.refresh = 60;
    m.gpu_counters = false;
    m.script = {
        {.start_error = "Grafikkarte: keine"},
        {.fps = 60, .dies = true},
        {.fps = 0},  // no frame at all in the window
    };
    // The last script entry fails by its numbers alone, without an error. No further recording
    // follows it, because its target is already the lowest rate of 60 fps.
    const BenchmarkState s = run(m);
    ASSERT_EQ(s.results.size(), 3u) << "no re-test at 60 fps";
    EXPECT_EQ(m.starts[0].size, PixelSize(1280, 720));
    EXPECT_EQ(s.results[0].error, "Grafikkarte: keine");
    EXPECT_EQ(s.results[0].fps, 0);
    EXPECT_EQ(s.results[1].error, "Bildschirmquelle wurde geschlossen");
    EXPECT_EQ(s.results[2].skipped_percent, 100);
    EXPECT_FALSE(s.results[1].gpu_load) << "without GPU counters no GPU values";
    EXPECT_EQ(s.best, std::nullopt);
    EXPECT_TRUE(s.finished);
    EXPECT_TRUE(m.lines[0].ends_with(", Fehler: Grafikkarte: keine")) << m.lines[0];
}

}  // namespace
}  // namespace reelvane::video
