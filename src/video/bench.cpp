/*
 * Records each quality level for a few seconds, turns the counter growth of that window into rates
 * and loads, and picks the level to suggest. run_benchmark drives the sequence on the caller's
 * thread: it measures the idle load first, because bench_metrics subtracts it, then fills one
 * BenchWindow per attempt. level_passed judges the result, retest_fps may send the top level round
 * again, and recommend chooses among the final results. Whoever watches the run sees it through
 * BenchmarkProgress, which is written only under its lock.
 */
#include "video/bench.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/report.hpp"

namespace reelvane::video {
namespace {

using namespace std::chrono_literals;

constexpr auto kIdleWindow = 1500ms;
constexpr auto kWarmUp = 1500ms;
constexpr auto kStep = 500ms;
// Eight steps of 500 ms give a window of about 4 s. The 0.125 in run_benchmark's progress formula
// is 1 / kSteps and has to change with it.
constexpr int kSteps = 8;
constexpr auto kPause = 300ms;
// Must match the number of entries quality_levels returns, since run_benchmark indexes that list
// up to this bound.
constexpr std::size_t kLevels = 3;

std::optional<long long> rounded(std::optional<float> v) {
    if (!v) return std::nullopt;
    return std::llround(*v);
}

// Both fields change under one lock, so a reader never pairs a new status with the old progress.
void set_status(BenchmarkProgress& p, std::string status, double progress) {
    auto s = p.state.lock();
    s->status = std::move(status);
    s->progress = progress;
}

void set_progress(BenchmarkProgress& p, double progress) { p.state.lock()->progress = progress; }

double seconds_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace

std::vector<QualityLevel> quality_levels(std::uint32_t h, std::uint32_t r) {
    // The thresholds sit below the nominal rates, so a monitor reporting 143 Hz still gets 144 fps
    // and one reporting 119 Hz gets 120; 75 Hz falls to 60.
    const std::uint32_t top_fps = r >= 140 ? 144 : r >= 115 ? 120 : 60;
    return {
        {"Leistung", "Kaum spürbar, auch auf schwächeren PCs", 60, 20, h <= 1080 ? 720U : 1080U},
        {"Ausgewogen", "Volle Auflösung, gute Qualität", 60, 17, 0},
        {"Qualität", "Bestes Bild, flüssigste Clips", top_fps, 15, 0},
    };
}

PixelSize level_size(PixelSize source, std::uint32_t max_height) {
    const auto [w, h] = source;
    // A max_height of 0 means the source size. A smaller source is never enlarged, and h == 0
    // leaves before the division.
    if (max_height == 0 || max_height >= h || h == 0) return source;
    const std::uint64_t scaled = std::uint64_t{w} * max_height / h;
    // Clearing the lowest bit rounds down to even: 1366x768 at 720 gives a width of 1280.
    return {static_cast<std::uint32_t>(scaled) & ~1U, max_height & ~1U};
}

std::string hardware_signature_text(std::string_view gpu_name, PixelSize source, std::uint32_t refresh_hz) {
    return fmt::format("{}|{}x{}@{}", gpu_name, source.first, source.second, refresh_hz);
}

BenchMetrics bench_metrics(const BenchWindow& w) {
    BenchMetrics m;
    // A counter that went backwards counts as no growth instead of wrapping to a huge unsigned
    // number.
    const auto grown = [](std::uint64_t before, std::uint64_t after) { return after >= before ? after - before : 0; };
    const double encoded = static_cast<double>(grown(w.before.encoded, w.after.encoded));
    const double skipped = static_cast<double>(grown(w.before.skipped, w.after.skipped));
    const double bytes = static_cast<double>(grown(w.before.bytes, w.after.bytes));
    const double q = w.seconds > 0 ? w.seconds : 0;
    const double n = std::max<std::uint32_t>(w.processors, 1);
    m.fps = q > 0 ? encoded / q : 0;
    // With no frame slot at all the share is 100, which avoids 0 / 0 and makes level_passed reject
    // the level.
    m.skipped_percent = encoded + skipped == 0 ? 100 : skipped * 100 / (encoded + skipped);
    // Share of all processors, less the idle share: 2 CPU seconds in 4 s on 8 processors is 6.25
    // %, and with 1.25 % idle 5 % remains.
    m.cpu_load = q > 0 ? std::max(w.cpu_seconds / q / n * 100 - w.idle_cpu, 0.0) : 0;
    if (w.gpu) {
        // Only the GPU load has an idle value subtracted; the encoder load is taken as sampled.
        m.gpu_load = std::max(w.gpu->gpu - w.idle_gpu, 0.0);
        m.encoder_load = w.gpu->encoder;
    }
    m.bitrate_mbps = q > 0 ? bytes * 8 / q / 1000000 : 0;
    return m;
}

bool level_passed(const BenchmarkResult& r) {
    // A 60 fps level needs at least 57 fps, a 144 fps level 136.8.
    return !r.error && static_cast<double>(r.fps) >= 0.95 * r.level.fps && r.skipped_percent < 3;
}

std::optional<std::uint32_t> retest_fps(std::size_t level_index, const BenchmarkResult& r) {
    // Index 2 is the top level in quality_levels. Each retest lowers the rate, 144 to 120 to 60,
    // so the caller's loop ends after at most three attempts.
    if (level_index != 2 || r.error || level_passed(r) || r.level.fps <= 60) return std::nullopt;
    return r.level.fps > 120 ? 120U : 60U;
}

std::optional<std::size_t> recommend(std::span<const BenchmarkResult> results) {
    std::optional<std::size_t> first, light;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& r = results[i];
        if (!level_passed(r)) continue;
        if (!first) first = i;
        const bool gpu_ok = !r.gpu_load || *r.gpu_load <= 5;
        const bool enc_ok = !r.encoder_load || *r.encoder_load <= 60;
        // Later passes overwrite light, so the highest index wins, while first keeps the lowest.
        // This relies on results being ordered from the lightest level to the best.
        if (gpu_ok && r.cpu_load <= 5 && enc_ok) light = i;
    }
    return light ? light : first;
}

std::string bench_log_line(const BenchmarkResult& r) {
    return fmt::format("Leistungstest {}: {}×{} @ {} FPS Q{} → {:.1f} FPS, {:.1f} % ausgelassen, CPU {:.1f} %, GPU {} %, "
                       "Encoder {} %, {:.1f} Mbit/s{}",
                       r.level.name, r.width, r.height, r.level.fps, r.level.quality, r.fps, r.skipped_percent,
                       r.cpu_load, debug_optional(rounded(r.gpu_load)), debug_optional(rounded(r.encoder_load)),
                       r.bitrate_mbps, r.error ? ", Fehler: " + *r.error : std::string());
}

void run_benchmark(BenchmarkProgress& progress, BenchHost& host) {
    // Whatever ends the run, the page sees it finished and the folder goes.
    struct Finish {
        BenchmarkProgress& progress;
        BenchHost& host;
        ~Finish() {
            {
                // The inner scope releases the lock before host.finish() runs.
                auto s = progress.state.lock();
                s->progress = 1.0;
                s->status.clear();
                s->finished = true;
            }
            host.finish();
        }
    } finish{progress, host};

    const std::uint32_t n = std::max<std::uint32_t>(host.processors(), 1);
    const bool gpu_counters = host.open_gpu_counters();
    set_status(progress, "Messe Grundlast …", 0.02);

    const double idle_cpu_start = host.cpu_seconds();
    const auto idle_start = host.now();
    double idle_gpu = 0;
    // The first sample's value is dropped; only the one taken after the idle window counts.
    if (gpu_counters) {
        (void)host.gpu_sample();
        host.sleep(kIdleWindow);
        if (const auto s = host.gpu_sample()) idle_gpu = s->gpu;
    } else {
        host.sleep(kIdleWindow);
    }
    const double idle_seconds = seconds_between(idle_start, host.now());
    // Same scale as cpu_load in bench_metrics, percent of all processors, so the two can be
    // subtracted.
    const double idle_cpu =
        idle_seconds > 0 ? (host.cpu_seconds() - idle_cpu_start) / idle_seconds / n * 100 : 0;

    const PixelSize source = host.capture_source_size();
    const auto levels = quality_levels(source.second, host.refresh_rate());
    std::vector<BenchmarkResult> results;
    for (std::size_t index = 0; index < kLevels; ++index) {
        // A copy, so that a retest can lower fps without touching the list.
        QualityLevel level = levels[index];
        for (;;) {
            set_status(progress, fmt::format("Teste „{}“ ({} von {}) …", level.name, index + 1, kLevels),
                       (static_cast<double>(index) + 0.1) / kLevels);
            BenchmarkResult r;
            r.level = level;
            std::tie(r.width, r.height) = level_size(source, level.max_height);
            auto recording = host.start_recording({r.width, r.height}, level.fps, level.quality);
            if (!recording) {
                r.error = recording.error();
            } else {
                // Frames from the start-up stay out of the window, because the counters are first
                // read after this sleep.
                host.sleep(kWarmUp);
                BenchWindow w;
                w.before = host.counters();
                w.processors = n;
                w.idle_cpu = idle_cpu;
                w.idle_gpu = idle_gpu;
                const double cpu_before = host.cpu_seconds();
                const auto start = host.now();
                if (gpu_counters) (void)host.gpu_sample();
                bool healthy = true;
                for (int j = 1; j <= kSteps && healthy; ++j) {
                    host.sleep(kStep);
                    set_progress(progress, (j * 0.8 * 0.125 + static_cast<double>(index) + 0.2) / kLevels);
                    // A failed recording ends the window early; the rates still hold because they
                    // divide by the measured time, not by the planned 4 s.
                    healthy = (*recording)->is_healthy();
                }
                w.after = host.counters();
                w.cpu_seconds = host.cpu_seconds() - cpu_before;
                w.seconds = seconds_between(start, host.now());
                if (gpu_counters) w.gpu = host.gpu_sample();
                const BenchMetrics m = bench_metrics(w);
                r.fps = static_cast<float>(m.fps);
                r.skipped_percent = static_cast<float>(m.skipped_percent);
                r.cpu_load = static_cast<float>(m.cpu_load);
                if (m.gpu_load) r.gpu_load = static_cast<float>(*m.gpu_load);
                if (m.encoder_load) r.encoder_load = static_cast<float>(*m.encoder_load);
                r.bitrate_mbps = static_cast<float>(m.bitrate_mbps);
                // Setting the error, even to an empty text, makes level_passed fail and rules out
                // a retest.
                if (!healthy) r.error = (*recording)->last_error();
                recording->reset();  // stops it
            }
            host.log(bench_log_line(r));
            host.sleep(kPause);
            if (const auto again = retest_fps(index, r)) {
                level.fps = *again;
                continue;
            }
            // Reached once per level, with the last attempt only, so an index into results is also
            // the level's index.
            results.push_back(std::move(r));
            progress.state.lock()->results = results;
            break;
        }
    }

    // Stored before Finish runs at the end of the scope, so a reader that sees finished after a
    // full run also finds best.
    const auto best = recommend(results);
    progress.state.lock()->best = best;
}

}  // namespace reelvane::video
