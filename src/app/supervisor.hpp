#pragma once
// The recorder supervisor: one tick decides whether a recording should run
// and brings the running one in line (start, restart on a changed
// configuration, stop), retries a failed recording after 10 s and a failed
// start after 30 s, and publishes the status for the home page. Ticks come
// from the game-watch loop, from apply_settings and from the automatic
// quality; the recorder lock, held for a whole tick, runs them one at a time.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "app/recorder_engine.hpp"
#include "app/app_state.hpp"
#include "base/guarded.hpp"
#include "recorder/recorder_config.hpp"
#include "video/monitors.hpp"

namespace reelvane {

using SteadyTime = std::chrono::steady_clock::time_point;

// The content of AppState::recorder while a recording runs.
struct RunningRecorder {
    RecorderConfig config;  // what the recording was started with
    std::string label;      // "native|" and the capture description
    SteadyTime started;     // when the starting tick stored it
    RecordingRef handle;    // empty only while it is being stopped
};

inline constexpr std::chrono::seconds kRetryAfterFailure{10};
inline constexpr std::chrono::seconds kRetryAfterFailedStart{30};

// What a tick reaches outside the app-wide state; each empty member takes
// the program's own (steady clock, recorder.log, the X monitors, repaint).
struct SupervisorHooks {
    std::function<SteadyTime()> now;
    std::function<void(std::string_view)> log;
    std::function<std::vector<video::MonitorInfo>()> monitors;
};

class RecorderSupervisor {
public:
    explicit RecorderSupervisor(SupervisorHooks hooks = {});

    // Without an engine no recording is started; everything else still runs.
    void set_engine(std::shared_ptr<RecorderEngine> engine);
    bool has_engine() const;

    void tick(AppState& state);
    // Takes the running recording out of the state and stops it.
    void stop_recorder(AppState& state);

    std::optional<SteadyTime> retry_at() const { return retry_at_.copy(); }

private:
    void start(AppState& state, const Settings& s, const std::optional<GameInfo>& game, const RecorderConfig& config,
               std::shared_ptr<RunningRecorder>& slot, std::string& message);
    RecorderStatus running_status(const RunningRecorder& running, std::span<const video::MonitorInfo> monitors) const;
    void log(std::string_view line) const;
    SteadyTime now() const;

    SupervisorHooks hooks_;
    mutable std::mutex engine_mutex_;
    std::shared_ptr<RecorderEngine> engine_;
    Guarded<std::optional<SteadyTime>> retry_at_;
};

// The program's supervisor; never destroyed.
RecorderSupervisor& recorder_supervisor();

void recorder_supervisor_tick(AppState& state);
void stop_recorder();
// Body of the short-lived thread that apply_settings starts: one tick.
void supervisor_thread();
// Starts supervisor_thread on an unnamed thread.
void start_supervisor_thread();

// The audio part of the status line while a recording runs.
std::string audio_note(const AudioStatusView& audio);
// The text after the first "|" of a label, the whole text without one.
std::string_view label_description(std::string_view label);

}  // namespace reelvane
