#pragma once
// The automatic quality: one benchmark run with the replay buffer stopped,
// its progress published on the benchmark board, and, when `auto_quality` is
// on, the chosen level stored in the settings together with the hardware it
// was measured on. Only one run at a time: a request while one runs is
// refused.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/recorder_engine.hpp"
#include "app/app_events.hpp"
#include "app/apply_settings.hpp"
#include "app/benchmark_board.hpp"
#include "app/game_board.hpp"
#include "app/recorder_commands.hpp"
#include "app/settings_store.hpp"
#include "core/benchmark_progress.hpp"
#include "base/errors.hpp"
#include "core/settings.hpp"
#include "video/bench.hpp"

namespace reelvane {

// The levels for the capture of these settings on their monitor.
std::vector<QualityLevel> quality_levels(const Settings& s);
// "{adapter 0}|{w}x{h}@{refresh}" for these settings.
std::string hardware_signature(const Settings& s);

// The benchmark with the user's capture settings, recording through the
// engine and reading the capture loop's counters; the game's process id
// counts only when `capture_game` is on.
void run_benchmark(BenchmarkProgress& progress, const Settings& s, std::uint32_t game_pid, RecorderEngine& engine);

// The steps around the benchmark that reach outside the program's state.
class AutoQualityDesk {
public:
    virtual ~AutoQualityDesk() = default;
    virtual void run_benchmark(BenchmarkProgress& progress, const Settings& s, std::uint32_t game_pid) = 0;
    virtual std::vector<QualityLevel> quality_levels(const Settings& s) = 0;
    virtual std::string hardware_signature(const Settings& s) = 0;
    virtual void log(std::string_view line) = 0;
};

// The benchmark through the program's recorder, the monitors, the GPU, recorder.log.
class ProgramAutoQualityDesk final : public AutoQualityDesk {
public:
    explicit ProgramAutoQualityDesk(RecorderEngine& engine) : engine_(engine) {}
    void run_benchmark(BenchmarkProgress& progress, const Settings& s, std::uint32_t game_pid) override;
    std::vector<QualityLevel> quality_levels(const Settings& s) override;
    std::string hardware_signature(const Settings& s) override;
    void log(std::string_view line) override;

private:
    RecorderEngine& engine_;
};

// "Leistungstest läuft bereits": the text of a refused second request.
inline constexpr std::string_view kBenchmarkAlreadyRunning = "Leistungstest läuft bereits";

struct AutoQualityParts {
    AutoQualityDesk& desk;
    SettingsStore& settings;
    SettingsApply& apply;
    SupervisorTicks& ticks;  // one tick stops the buffer, one starts it again
    GameBoard& game;
    BenchmarkBoard& board;
    AppEvents& events;
};

class AutoQuality {
public:
    explicit AutoQuality(AutoQualityParts parts) : parts_(parts) {}

    // One run on the caller's thread (seconds to minutes). False when another
    // run was in progress: nothing happened then but the refusal, which marks
    // the given record finished with the refusal as its status.
    bool run(const BenchmarkProgressRef& progress);

private:
    AutoQualityParts parts_;
};

}  // namespace reelvane
