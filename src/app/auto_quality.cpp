#include "app/auto_quality.hpp"

#include <thread>

#include <fmt/format.h>

#include "app/apply_settings.hpp"
#include "app/recorder_setup.hpp"
#include "app/supervisor.hpp"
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

Guarded<BenchServices>& bench_services() {
    static auto* const services = new Guarded<BenchServices>();
    return *services;
}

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
    AppBenchHost(const Settings& s, std::uint32_t game_pid, BenchServices services)
        : s_(clone_settings(s)), pid_(s.capture_game ? game_pid : 0), services_(std::move(services)) {
        if (const auto data = data_dir()) work_ = *data / "bench-test";
        if (const auto log = recorder_log_path()) log_ = *log;
    }

    video::PixelSize capture_source_size() override { return reelvane::capture_source_size(s_); }
    std::uint32_t refresh_rate() override { return video::monitor_refresh_rate(s_.monitor); }
    std::uint32_t processors() override { return platform::logical_processor_count(); }
    double cpu_seconds() override { return platform::process_cpu_seconds(); }
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
    bool open_gpu_counters() override {
        gpu_ = video::GpuQuery::open();
        return gpu_ != nullptr;
    }
    std::optional<video::GpuSample> gpu_sample() override {
        return gpu_ ? video::gpu_engine_sample(*gpu_) : std::nullopt;
    }
    video::BenchCounters counters() override { return services_.counters ? services_.counters() : video::BenchCounters{}; }

    Result<std::unique_ptr<video::BenchRecording>> start_recording(video::PixelSize size, std::uint32_t fps,
                                                                  std::uint32_t quality) override {
        if (!services_.engine) return std::unexpected(std::string("Kein Recorder in diesem Programm"));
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
        auto started = services_.engine->start(work_, c, log_);
        if (!started) return std::unexpected(started.error());
        return std::unique_ptr<video::BenchRecording>(new BenchRecordingOf(std::move(*started)));
    }

    void log(std::string_view line) override { log_line(line); }

    void finish() override {
        std::error_code ec;
        if (!work_.empty()) fs::remove_all(work_, ec);
        gpu_.reset();
    }

private:
    Settings s_;
    std::uint32_t pid_;
    BenchServices services_;
    fs::path work_;
    fs::path log_;
    std::unique_ptr<video::GpuQuery> gpu_;
};

}  // namespace

std::vector<QualityLevel> quality_levels(const Settings& s) {
    return video::quality_levels(capture_source_size(s).second, video::monitor_refresh_rate(s.monitor));
}

std::string hardware_signature(const Settings& s) {
    return video::hardware_signature_text(video::gpu_name().value_or(""), capture_source_size(s),
                                          video::monitor_refresh_rate(s.monitor));
}

void set_bench_services(BenchServices services) { bench_services().replace(std::move(services)); }

void run_benchmark(BenchmarkProgress& progress, const Settings& s, std::uint32_t game_pid) {
    AppBenchHost host(s, game_pid, bench_services().copy());
    video::run_benchmark(progress, host);
}

bool run_auto_quality(AppState& state, const BenchmarkProgressRef& given, const AutoQualityServices& in) {
    const BenchmarkProgressRef progress = given ? given : std::make_shared<BenchmarkProgress>();
    AutoQualityServices sv = in;
    if (!sv.supervisor_tick) sv.supervisor_tick = [&state] { recorder_supervisor_tick(state); };
    if (!sv.run_benchmark)
        sv.run_benchmark = [](BenchmarkProgress& p, const Settings& s, std::uint32_t pid) { run_benchmark(p, s, pid); };
    if (!sv.apply_settings) sv.apply_settings = [&state](const Settings& s) { return apply_settings(state, s); };
    if (!sv.quality_levels) sv.quality_levels = [](const Settings& s) { return quality_levels(s); };
    if (!sv.hardware_signature) sv.hardware_signature = [](const Settings& s) { return hardware_signature(s); };
    if (!sv.log) sv.log = [](std::string_view line) { log_line(line); };

    bool expected = false;
    if (!state.benchmark_running.compare_exchange_strong(expected, true)) {
        sv.log(kBenchmarkAlreadyRunning);
        if (progress) {
            auto p = progress->state.lock();
            p->status = std::string(kBenchmarkAlreadyRunning);
            p->finished = true;
        }
        return false;
    }
    // Cleared once, right before the tick that starts the buffer again, on
    // every way out: a second run cannot slip in while this one still applies
    // its result, and the buffer never stays stopped behind a failed run.
    struct Running {
        AppState& state;
        const AutoQualityServices& sv;
        ~Running() {
            state.benchmark_running.store(false);
            sv.supervisor_tick();
            sv.log("Leistungstest beendet");
        }
    } running{state, sv};

    sv.supervisor_tick();
    const Settings s = settings_snapshot();
    const auto game = state.current_game.copy();
    progress->state.lock()->game = game ? std::optional<std::string>(game->name) : std::nullopt;
    const std::uint32_t pid = game ? state.game_pid.copy() : 0;
    state.benchmark.replace(progress);
    sv.log("Leistungstest gestartet");

    sv.run_benchmark(*progress, s, pid);

    const Settings s2 = settings_snapshot();
    if (!s2.auto_quality) return true;
    QualityLevel level;
    {
        const auto p = progress->state.copy();
        if (p.best && *p.best < p.results.size()) {
            level = p.results[*p.best].level;
        } else {
            const auto levels = sv.quality_levels(s2);
            if (!levels.empty()) level = levels.front();
        }
    }
    Settings n = clone_settings(s2);
    n.fps = level.fps;
    n.quality = level.quality;
    n.max_height = level.max_height;
    n.auto_key = sv.hardware_signature(s2);
    const bool changed = level.fps != s2.fps || level.quality != s2.quality || level.max_height != s2.max_height;
    auto applied = sv.apply_settings(n);
    if (!applied) {
        sv.log(fmt::format("Automatische Qualität nicht gespeichert: {}", applied.error()));
        return true;
    }
    sv.log(fmt::format("Automatische Qualität: „{}“ ({} FPS, Stufe {}, max {}p)", level.name, level.fps, level.quality,
                       level.max_height));
    push_event(AppEvent::SettingsChanged{});
    if (changed)
        push_event(AppEvent::Notice{fmt::format("Aufnahme optimiert: {}", level.name),
                                    "Beste Qualität, die deinen PC kaum belastet", false});
    return true;
}

bool run_auto_quality(const BenchmarkProgressRef& progress) { return run_auto_quality(app_state(), progress, {}); }

void auto_quality_thread() { run_auto_quality(std::make_shared<BenchmarkProgress>()); }

void benchmark_thread(BenchmarkProgressRef progress) { run_auto_quality(progress); }

void start_auto_quality_thread() { start_detached([] { auto_quality_thread(); }); }

}  // namespace reelvane
