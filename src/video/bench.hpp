#pragma once
// The benchmark ("Leistungstest"): one short real recording per quality
// level, measuring the frame rate the encoder reaches, the share of frame
// slots skipped, the extra processor, GPU and encoder load of the program,
// and the bit rate; then the recommendation of the best level that passed
// and leaves room for the game.
//
// The run reaches the machine through a BenchHost (recordings, counters,
// clocks), so the whole sequence can be driven by a test; the program's own
// host records with the native recorder.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/benchmark_progress.hpp"
#include "base/errors.hpp"
#include "video/gpu_load.hpp"
#include "video/monitors.hpp"

namespace reelvane::video {

// The three levels for a capture source of that height on a monitor with
// that refresh rate: "Leistung" (60 fps, Q20, 720p up to a 1080p source,
// else 1080p), "Ausgewogen" (60 fps, Q17), "Qualität" (144, 120 or 60 fps by
// the refresh rate, Q15).
std::vector<QualityLevel> quality_levels(std::uint32_t source_height, std::uint32_t refresh_hz);

// The recording size of a level: the source scaled to max_height when that
// is lower, both numbers even.
PixelSize level_size(PixelSize source, std::uint32_t max_height);

// "{gpu}|{w}x{h}@{refresh}": what tells the game-watch loop that the benchmark
// must run again. An unknown adapter name is empty text.
std::string hardware_signature_text(std::string_view gpu_name, PixelSize source, std::uint32_t refresh_hz);

// The capture loop's process-wide counters, read together.
struct BenchCounters {
    std::uint64_t encoded = 0;  // FRAMES_ENCODED
    std::uint64_t skipped = 0;  // FRAMES_SKIPPED
    std::uint64_t bytes = 0;    // VIDEO_BYTES_ENCODED
};

// What one measured window saw.
struct BenchWindow {
    BenchCounters before, after;
    double cpu_seconds = 0;      // growth of the process's processor time
    double seconds = 0;          // wall time of the window
    std::uint32_t processors = 1;
    double idle_cpu = 0;         // percent
    std::optional<GpuSample> gpu;  // the sample at the window's end
    double idle_gpu = 0;
};

struct BenchMetrics {
    double fps = 0;
    double skipped_percent = 0;  // 100 when no frame slot passed at all
    double cpu_load = 0;         // never below 0
    std::optional<double> gpu_load;
    std::optional<double> encoder_load;
    double bitrate_mbps = 0;
};
BenchMetrics bench_metrics(const BenchWindow& w);

// No error, at least 0.95 × the level's frame rate, fewer than 3 % skipped.
bool level_passed(const BenchmarkResult& r);
// The frame rate to measure the top level again at: 120 after a failure
// above 120 fps, 60 after one above 60; none otherwise (passed, an error,
// another level, or already at 60).
std::optional<std::uint32_t> retest_fps(std::size_t level_index, const BenchmarkResult& r);
// The highest passing level with GPU load ≤ 5 % (or unknown), processor
// load ≤ 5 % and encoder load ≤ 60 % (or unknown); else the first passing
// one; none when none passed.
std::optional<std::size_t> recommend(std::span<const BenchmarkResult> results);

// "Leistungstest {}: {}×{} @ {} FPS Q{} → {} FPS, {} % ausgelassen, …".
std::string bench_log_line(const BenchmarkResult& r);

// ---- the run ----

// A running test recording; dropping it stops it.
class BenchRecording {
public:
    virtual ~BenchRecording() = default;
    virtual bool is_healthy() = 0;
    virtual std::string last_error() = 0;
};

class BenchHost {
public:
    virtual ~BenchHost() = default;
    virtual PixelSize capture_source_size() = 0;
    virtual std::uint32_t refresh_rate() = 0;
    virtual std::uint32_t processors() = 0;
    virtual double cpu_seconds() = 0;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleep(std::chrono::milliseconds d) = 0;
    // Opens the GPU counters; false: the run goes on without GPU values.
    virtual bool open_gpu_counters() = 0;
    virtual std::optional<GpuSample> gpu_sample() = 0;
    virtual BenchCounters counters() = 0;
    // A recording of the user's capture at that size, frame rate and quality,
    // encoding every frame slot (an unchanged screen must not look slow).
    virtual Result<std::unique_ptr<BenchRecording>> start_recording(PixelSize size, std::uint32_t fps,
                                                                    std::uint32_t quality) = 0;
    virtual void log(std::string_view line) = 0;
    // Removes the test recordings' folder and closes the GPU counters.
    virtual void finish() = 0;
};

// The whole run on the caller's thread: idle load, the three levels (the top
// one again at a lower frame rate when it fails), the recommendation.
// Every change of the progress record is made under its lock.
void run_benchmark(BenchmarkProgress& progress, BenchHost& host);

}  // namespace reelvane::video
