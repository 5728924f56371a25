/*
 * Finds the best recording quality this machine can keep up with and stores it in the settings.
 * AutoQuality::run claims the benchmark board, has the recorder thread stop the buffer, measures,
 * and applies the chosen level to freshly read settings. The measuring itself is done by the video
 * benchmark, which sees the program through AppBenchHost: that starts the test recordings and
 * supplies clocks, counters and GPU samples. The desk class stands between the two and brings in
 * the recorder engine.
 */
#include "app/auto_quality.hpp"

#include <thread>

#include <fmt/format.h>

#include "app/apply_settings.hpp"
#include "app/recorder_setup.hpp"
#include "recorder/frame_counters.hpp"
#include "base/folders.hpp"
#include "base/log.hpp"
#include "base/threads.hpp"
#include "platform/proc_self.hpp"
#include "video/gpu.hpp"
#include "video/gpu_load.hpp"
#include "video/monitors.hpp"

namespace reelvane {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kBenchBufferSeconds = 10;

// Owns one test recording. Destroying the object stops it, so the benchmark ends a test by letting
// go of its pointer.
class BenchRecordingOf final : public video::BenchRecording {
public:
    explicit BenchRecordingOf(RecordingRef r) : r_(std::move(r)) {}
    ~BenchRecordingOf() override { r_->stop(); }
    bool is_healthy() override { return r_->is_healthy(); }
    std::string last_error() override { return r_->last_error(); }

private:
    RecordingRef r_;
};

// The benchmark's view of the program: the user's capture settings, this
// process's clocks and counters, and recordings into the data folder's
// "bench-test".
class AppBenchHost final : public video::BenchHost {
public:
    // Works on a copy of the settings, so a change made during the run does not reach later tests.
    // The pid stays 0 unless capture_game is on, even when a game runs. Without a data folder
    // work_ stays empty, and start_recording then refuses.
    AppBenchHost(const Settings& s, std::uint32_t game_pid, RecorderEngine& engine)
        : s_(clone_settings(s)), pid_(s.capture_game ? game_pid : 0), engine_(engine) {
        if (const auto data = data_dir()) work_ = *data / "bench-test";
        if (const auto log = recorder_log_path()) log_ = *log;
    }

    video::PixelSize capture_source_size() override { return reelvane::capture_source_size(s_); }
    std::uint32_t refresh_rate() override { return video::monitor_refresh_rate(s_.monitor); }
    std::uint32_t processors() override { return platform::logical_processor_count(); }
    // Counts the CPU time of the whole process, so the normal recording has to be stopped while a
    // test is measured.
    double cpu_seconds() override { return platform::process_cpu_seconds(); }
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
    bool open_gpu_counters() override {
        gpu_ = video::GpuQuery::open();
        return gpu_ != nullptr;
    }
    // Gives no sample when the counters could not be opened, so a failed open_gpu_counters is not
    // fatal here.
    std::optional<video::GpuSample> gpu_sample() override {
        return gpu_ ? video::gpu_engine_sample(*gpu_) : std::nullopt;
    }
    video::BenchCounters counters() override {
        return {FRAMES_ENCODED.load(), FRAMES_SKIPPED.load(), VIDEO_BYTES_ENCODED.load()};
    }

    // Only size, frame rate and quality come from the caller; the rest is the same for each test
    // of a run, so the results can be compared.
    Result<std::unique_ptr<video::BenchRecording>> start_recording(video::PixelSize size, std::uint32_t fps,
                                                                  std::uint32_t quality) override {
        if (work_.empty()) return std::unexpected(std::string("Kein Datenordner"));
        RecorderConfig c;
        c.audio_output = s_.audio_output;
        c.audio_input = s_.audio_input;
        c.monitor = s_.monitor;
        c.overlay = copy_capture_settings(s_);
        c.ring_dir = work_;
        c.target_size = size;
        c.fps = fps;
        c.quality = quality;
        c.clip_seconds = kBenchBufferSeconds;
        c.window_pid = pid_;
        c.mic = s_.mic;
        c.audio_tracks = s_.audio_tracks;
        c.buffer_ram = s_.buffer_ram;
        c.constant_frame_rate = true;
        std::error_code ec;
        fs::create_directories(work_ / "native", ec);
        auto started = engine_.start(work_, c, log_);
        if (!started) return std::unexpected(started.error());
        return std::unique_ptr<video::BenchRecording>(new BenchRecordingOf(std::move(*started)));
    }

    void log(std::string_view line) override { log_line(line); }

    // Deletes the whole test folder, so no test recording may still be writing there. A failed
    // removal is ignored.
    void finish() override {
        std::error_code ec;
        if (!work_.empty()) fs::remove_all(work_, ec);
        gpu_.reset();
    }

private:
    Settings s_;
    std::uint32_t pid_;
    RecorderEngine& engine_;
    fs::path work_;
    fs::path log_;
    std::unique_ptr<video::GpuQuery> gpu_;
};

}  // namespace

std::vector<QualityLevel> quality_levels(const Settings& s) {
    return video::quality_levels(capture_source_size(s).second, video::monitor_refresh_rate(s.monitor));
}

// Built from GPU name, capture size and refresh rate, so a change of monitor can alter it even
// when the GPU stays the same.
std::string hardware_signature(const Settings& s) {
    return video::hardware_signature_text(video::gpu_name().value_or(""), capture_source_size(s),
                                          video::monitor_refresh_rate(s.monitor));
}

void run_benchmark(BenchmarkProgress& progress, const Settings& s, std::uint32_t game_pid, RecorderEngine& engine) {
    AppBenchHost host(s, game_pid, engine);
    video::run_benchmark(progress, host);
}

void ProgramAutoQualityDesk::run_benchmark(BenchmarkProgress& progress, const Settings& s, std::uint32_t game_pid) {
    reelvane::run_benchmark(progress, s, game_pid, engine_);
}
// The reelvane:: prefix is needed here and in the next method: without it the name would find the
// member itself, which would call itself without end.
std::vector<QualityLevel> ProgramAutoQualityDesk::quality_levels(const Settings& s) { return reelvane::quality_levels(s); }
std::string ProgramAutoQualityDesk::hardware_signature(const Settings& s) { return reelvane::hardware_signature(s); }
void ProgramAutoQualityDesk::log(std::string_view line) { log_line(line); }

// Returns false only when another run holds the board. True means this run took place, even if its
// result was not applied. A null argument gets a progress object of its own, so the code below can
// use it unchecked.
bool AutoQuality::run(const BenchmarkProgressRef& given) {
    const BenchmarkProgressRef progress = given ? given : std::make_shared<BenchmarkProgress>();
    AutoQualityDesk& desk = parts_.desk;

    // A refused caller gets its own progress marked finished with the reason, and the running one
    // stays on the board. The guard below must be made after this test, or a refused call would
    // end the other run.
    if (!parts_.board.begin()) {
        desk.log(kBenchmarkAlreadyRunning);
        auto p = progress->state.lock();
        p->status = std::string(kBenchmarkAlreadyRunning);
        p->finished = true;
        return false;
    }
    // Cleared once, right before the tick that starts the buffer again, on
    // every way out: a second run cannot slip in while this one still applies
    // its result, and the buffer never stays stopped behind a failed run.
    struct Running {
        AutoQualityParts& parts;
        ~Running() {
            parts.board.end();
            parts.ticks.tick_and_wait();
            parts.desk.log("Leistungstest beendet");
        }
    } running{parts_};

    // The board is already claimed, so this tick makes the recorder thread stop the buffer;
    // waiting for it keeps the first test from sharing the machine with it.
    parts_.ticks.tick_and_wait();
    const Settings s = parts_.settings.snapshot();
    const auto game = parts_.game.game();
    progress->state.lock()->game = game ? std::optional<std::string>(game->name) : std::nullopt;
    const std::uint32_t pid = game ? parts_.game.pid() : 0;
    parts_.board.set_progress(progress);
    desk.log("Leistungstest gestartet");

    desk.run_benchmark(*progress, s, pid);

    // Read again because the measuring takes time: the result goes into the settings as they are
    // now, and is dropped if the automatic quality was switched off meanwhile.
    const Settings s2 = parts_.settings.snapshot();
    if (!s2.auto_quality) return true;
    QualityLevel level;
    {
        const auto p = progress->state.copy();
        // The index is checked against the list: with 3 results, a best of 2 is used, while 3 or
        // none falls back to the first level offered for this monitor.
        if (p.best && *p.best < p.results.size()) {
            level = p.results[*p.best].level;
        } else {
            const auto levels = desk.quality_levels(s2);
            if (!levels.empty()) level = levels.front();
        }
    }
    Settings n = clone_settings(s2);
    n.fps = level.fps;
    n.quality = level.quality;
    n.max_height = level.max_height;
    // Stored beside the values to record which hardware they were measured on.
    n.auto_key = desk.hardware_signature(s2);
    // Decides only about the notice. If 60 FPS with the same quality and height comes out again,
    // the settings are still saved and the window still told, but no notice appears.
    const bool changed = level.fps != s2.fps || level.quality != s2.quality || level.max_height != s2.max_height;
    // Marked automatic, so it may not replace a settings file that failed to load. A failure is
    // logged and the previous quality stays live.
    auto applied = parts_.apply.apply(n, SettingsChange::automatic);
    if (!applied) {
        desk.log(fmt::format("Automatische Qualität nicht gespeichert: {}", applied.error()));
        return true;
    }
    desk.log(fmt::format("Automatische Qualität: „{}“ ({} FPS, Stufe {}, max {}p)", level.name, level.fps, level.quality,
                         level.max_height));
    parts_.events.push(AppEvent::SettingsChanged{});
    if (changed)
        parts_.events.push(AppEvent::Notice{fmt::format("Aufnahme optimiert: {}", level.name),
                                            "Beste Qualität, die deinen PC kaum belastet", false});
    return true;
}

}  // namespace reelvane
