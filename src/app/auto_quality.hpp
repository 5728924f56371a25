#pragma once
// The automatic quality: one benchmark run with the replay buffer stopped,
// its progress published in the app-wide state, and, when `auto_quality` is
// on, the chosen level stored in the settings together with the hardware it
// was measured on. Only one run at a time: a request while one runs is
// refused.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/recorder_engine.hpp"
#include "app/app_state.hpp"
#include "core/benchmark_progress.hpp"
#include "base/errors.hpp"
#include "core/settings.hpp"
#include "video/bench.hpp"

namespace reelvane {

// The levels for the capture of these settings on their monitor.
std::vector<QualityLevel> quality_levels(const Settings& s);
// "{adapter 0}|{w}x{h}@{refresh}" for these settings.
std::string hardware_signature(const Settings& s);

// What the program's benchmark records with. Start-up binds the native
// recorder and the capture loop's counters; without an engine every level
// fails with its start error.
struct BenchServices {
    std::shared_ptr<RecorderEngine> engine;
    std::function<video::BenchCounters()> counters;
};
void set_bench_services(BenchServices services);

// The benchmark with the user's capture settings; the game's process id
// counts only when `capture_game` is on.
void run_benchmark(BenchmarkProgress& progress, const Settings& s, std::uint32_t game_pid);

// The steps around the benchmark; each empty member takes the program's own.
struct AutoQualityServices {
    std::function<void()> supervisor_tick;
    std::function<void(BenchmarkProgress&, const Settings&, std::uint32_t)> run_benchmark;
    std::function<Result<Settings>(const Settings&)> apply_settings;
    std::function<std::vector<QualityLevel>(const Settings&)> quality_levels;
    std::function<std::string(const Settings&)> hardware_signature;
    std::function<void(std::string_view)> log;
};

// "Leistungstest läuft bereits": the text of a refused second request.
inline constexpr std::string_view kBenchmarkAlreadyRunning = "Leistungstest läuft bereits";

// One run on the caller's thread (seconds to minutes). False when another
// run was in progress: nothing happened then but the refusal, which marks
// the given record finished with the refusal as its status.
bool run_auto_quality(AppState& state, const BenchmarkProgressRef& progress, const AutoQualityServices& services);
bool run_auto_quality(const BenchmarkProgressRef& progress);

// Thread bodies: the game-watch loop's (a fresh record) and the settings
// page's (the record it keeps reading).
void auto_quality_thread();
void benchmark_thread(BenchmarkProgressRef progress);
// Starts auto_quality_thread on an unnamed thread and returns at once.
void start_auto_quality_thread();

}  // namespace reelvane
