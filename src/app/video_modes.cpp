/*
 * Runs one diagnostic of the video path per command line switch and returns the process's exit
 * code. The modes find their operands by distance from the switch and load the GL driver before
 * their own work starts. The self-test alone turns a failure into a nonzero code; the others
 * return 0 and leave their outcome to a report or log.
 */
#include "app/video_modes.hpp"

#include <cmath>
#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "app/auto_quality.hpp"
#include "app/media_test_mode.hpp"
#include "core/settings_file.hpp"
#include "base/env.hpp"
#include "video/bench.hpp"
#include "video/diag.hpp"
#include "video/gpu.hpp"
#include "app/test_bank.hpp"

namespace reelvane {

namespace {

// One EGL device display kept for the whole process: the GL driver then
// stays loaded until the process ends instead of being unloaded when the
// mode's own display is terminated.
void keep_gl_driver_loaded() { (void)video::gpu_name(); }

}  // namespace

std::vector<std::string> bench_report_lines(const BenchmarkState& state) {
    std::vector<std::string> lines;
    for (const auto& r : state.results) {
        // Rounded to one decimal through a factor of ten: 12.34 becomes 123.4, then 123, then
        // 12.3. A level without a reading prints None.
        const std::optional<std::string> gpu =
            r.gpu_load ? std::optional(debug_float(std::round(static_cast<double>(*r.gpu_load) * 10) / 10)) : std::nullopt;
        // Rounds to the nearest whole number, halves away from zero: 41.5 becomes 42.
        const std::optional<long long> enc =
            r.encoder_load ? std::optional(std::llround(*r.encoder_load)) : std::nullopt;
        // The name is padded to 11 columns so that the sizes line up; a longer name is not cut.
        lines.push_back(fmt::format("{:<11} {}x{} @{} Q{}: {:.1f} FPS, {:.1f}% aus, CPU {:.1f}%, GPU {}, Enc {}, "
                                    "{:.1f} Mbit/s, smooth {} {}",
                                    r.level.name, r.width, r.height, r.level.fps, r.level.quality, r.fps,
                                    r.skipped_percent, r.cpu_load, gpu ? "Some(" + *gpu + ")" : "None",
                                    debug_optional(enc), r.bitrate_mbps, video::level_passed(r) ? "true" : "false",
                                    debug_optional(r.error)));
    }
    std::optional<std::string> best;
    // The best level is an index into the results; one past their end is treated like no
    // recommendation and prints None.
    if (state.best && *state.best < state.results.size()) best = state.results[*state.best].level.name;
    lines.push_back("Empfohlen: " + debug_optional(best));
    return lines;
}

int run_bench_mode(const Arguments& args, std::size_t switch_pos, RecorderEngine& engine) {
    keep_gl_driver_loaded();
    auto progress = std::make_shared<BenchmarkProgress>();
    run_benchmark(*progress, load_settings(), 0, engine);
    const std::string report = arg_or_empty(args, switch_pos, 1);
    // The state is copied once the run has returned, so the report holds its final results.
    // Without a path the benchmark still runs, but no report is written.
    if (!report.empty()) write_report(report, bench_report_lines(progress->state.copy()));
    return 0;
}

int run_stretch_test_mode(const Arguments& args, std::size_t switch_pos) {
    keep_gl_driver_loaded();
    const auto done = video::converter_selftest(arg_or_empty(args, switch_pos, 1));
    if (done) return 0;
    std::fprintf(stderr, "%s\n", done.error().c_str());
    return 1;
}

int run_encoder_diag_mode(const Arguments& args, std::size_t switch_pos) {
    keep_gl_driver_loaded();
    video::encoder_diagnosis(arg_or_empty(args, switch_pos, 1));
    return 0;
}

int run_enc_test_mode(const Arguments& args, std::size_t switch_pos) {
    keep_gl_driver_loaded();
    // Each operand falls back on its own: with input, output and 1920 given, the job is 1920x720
    // at 60 frames per second.
    const auto number = [&](std::size_t distance, std::uint32_t fallback) {
        return parse_u32(arg_or_empty(args, switch_pos, distance)).value_or(fallback);
    };
    video::TestBankJob job;
    job.input = arg_or_empty(args, switch_pos, 1);
    job.output = arg_or_empty(args, switch_pos, 2);
    job.width = number(3, 1280);
    job.height = number(4, 720);
    job.fps = number(5, 60);
    video::encoder_test_bank(job);
    return 0;
}

}  // namespace reelvane
