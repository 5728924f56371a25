#pragma once
// The recorder supervisor: one tick decides whether a recording should run
// and brings the running one in line (start, restart on a changed
// configuration, stop), retries a failed recording after 10 s (doubling
// while they keep failing, up to 5 min) and a failed start after 30 s, and
// publishes the status for the home page.
//
// It lives on the recorder thread and holds the running recording there;
// nothing of it is locked. A start is handed back from the tick: the
// recorder thread lets the engine run it (up to 15 s) while it goes on
// taking commands, then completes the tick with finish_start.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/recorder_engine.hpp"
#include "app/status_board.hpp"
#include "base/guarded.hpp"
#include "core/game_info.hpp"
#include "core/settings.hpp"
#include "recorder/recorder_config.hpp"
#include "video/monitors.hpp"

namespace reelvane {

using SteadyTime = std::chrono::steady_clock::time_point;

// The recording while it runs.
struct RunningRecorder {
    RecorderConfig config;  // what the recording was started with
    std::string label;      // "native|" and the capture description
    SteadyTime started;     // when the starting tick stored it
    RecordingRef handle;    // empty only while it is being stopped
};

inline constexpr std::chrono::seconds kRetryAfterFailure{10};
inline constexpr std::chrono::seconds kRetryAfterFailureMax{300};
inline constexpr std::chrono::seconds kRetryAfterFailedStart{30};

// The wait before the next try after the `failures`-th recording in a row
// that ended with an error (1 = the first): 10 s, 20 s, 40 s, … up to 5 min.
// A cause that does not go away (a full disk) then costs a rebuild every few
// minutes instead of one every few seconds.
std::chrono::seconds retry_after_failure(unsigned failures);

// What one tick reads of the rest of the program.
struct TickInput {
    Settings settings;
    std::optional<GameInfo> game;  // none = desktop
    std::uint32_t game_pid = 0;
    bool installing_update = false;
    bool benchmark_running = false;
    bool quitting = false;  // the quit was asked for
};

// The clock, the log and the monitors of a tick.
class SupervisorEnv {
public:
    virtual ~SupervisorEnv() = default;
    virtual SteadyTime now() = 0;
    virtual void log(std::string_view line) = 0;
    virtual std::vector<video::MonitorInfo> monitors() = 0;
};

// The steady clock, recorder.log and the X monitors.
class ProgramSupervisorEnv final : public SupervisorEnv {
public:
    SteadyTime now() override;
    void log(std::string_view line) override;
    std::vector<video::MonitorInfo> monitors() override;
};

// A start a tick decided on, and what the tick needs to finish after it.
struct StartJob {
    std::filesystem::path ring_dir;  // the folder the ring really uses
    std::filesystem::path log_path;
    RecorderConfig config;           // keeps the configured ring folder
    std::optional<GameInfo> game;
    bool has_profile = false;
    Settings effective;              // the settings with the game's profile
    std::vector<video::MonitorInfo> monitors;
};

// Whether a recording runs or will follow, as other threads may ask it.
enum class RecordingPhase : std::uint8_t { idle, starting, running };

class RecorderSupervisor {
public:
    RecorderSupervisor(SupervisorEnv& env, StatusBoard& status);

    // Recorder thread only.
    std::optional<StartJob> tick(const TickInput& in);
    void finish_start(StartJob job, Result<RecordingRef> started);
    // Takes the running recording out and stops it.
    void stop_recorder();
    const RunningRecorder* running() const { return running_.get(); }
    std::optional<SteadyTime> retry_at() const { return retry_at_; }
    const std::optional<std::string>& engine_label() const { return engine_label_; }

    // Any thread.
    RecordingPhase phase() const { return phase_.load(); }
    // The frame rate of the running recording's configuration; none while none runs.
    std::optional<std::uint32_t> running_fps() const;
    // Why no recording runs: the error the last one ended with or failed to
    // start with, until a start succeeds or the recording is no longer wanted.
    std::optional<std::string> stop_cause() const { return stop_cause_.copy(); }

private:
    void publish_idle(const Settings& e, std::span<const video::MonitorInfo> monitors, std::string message);
    void publish(RecorderStatus status);
    RecorderStatus running_status(std::span<const video::MonitorInfo> monitors) const;
    // Takes the recording out and stops it; `next` is the phase during and after the stop.
    void stop_running(RecordingPhase next);
    void set_running(std::unique_ptr<RunningRecorder> running);

    SupervisorEnv& env_;
    StatusBoard& status_;
    std::unique_ptr<RunningRecorder> running_;
    std::optional<std::string> engine_label_;  // "native|" + capture description of the last start
    std::optional<SteadyTime> retry_at_;
    unsigned failures_in_a_row_ = 0;  // recordings that ended with an error, see retry_after_failure
    Guarded<std::optional<std::string>> stop_cause_;
    std::atomic<RecordingPhase> phase_{RecordingPhase::idle};
    std::atomic<std::uint32_t> running_fps_{0};  // 0 = none
};

// The audio part of the status line while a recording runs.
std::string audio_note(const AudioStatusView& audio);
// The text after the first "|" of a label, the whole text without one.
std::string_view label_description(std::string_view label);

}  // namespace reelvane
