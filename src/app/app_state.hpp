#pragma once
// The one process-wide record of what several threads share outside the
// recorder's own threads. Created on first use and never destroyed, so
// detached threads may use it until the process ends.
//
// Every field but the three flags sits behind its own mutex. Nothing here
// holds two of them at once. Where other code holds two, the order is fixed:
// `recorder` first, then `status`, `engine_label` or `game_pid` inside it;
// `current_game` is released before `recorder` is taken.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_event.hpp"
#include "core/benchmark_progress.hpp"
#include "core/game_info.hpp"
#include "base/guarded.hpp"
#include "core/recorder_status.hpp"
#include "app/running_recorder.hpp"
#include "core/settings.hpp"
#include "base/ui_context.hpp"
#include "core/update_info.hpp"

namespace reelvane {

struct AppState {
    Guarded<std::optional<UpdateInfo>> pending_update;
    Guarded<RecorderSlot> recorder;
    Guarded<std::optional<std::string>> engine_label;  // "native|" + capture description of the last start
    Guarded<std::vector<AppEvent>> events;             // the window takes the whole list once per frame
    Guarded<BenchmarkProgressRef> benchmark;           // the latest run; kept after it ends
    Guarded<std::optional<Settings>> settings;         // none until the first settings_snapshot
    Guarded<std::optional<GameInfo>> current_game;     // none = desktop
    Guarded<std::uint32_t> game_pid;                   // 0 = none
    Guarded<RecorderStatus> status;
    std::mutex save_lock;                              // held by the save worker for a whole save
    Guarded<std::optional<std::filesystem::path>> save_target;  // the clip a running save writes; none between saves

    std::atomic<bool> installing_update{false};  // no recording while an update installs
    std::atomic<bool> benchmark_running{false};  // no recording while the benchmark runs
    std::atomic<bool> quit_requested{false};
};

AppState& app_state();

// An owned copy of the live settings; the first call loads the settings file.
Settings settings_snapshot();
// Replaces the live settings; writes no file and applies nothing.
void store_settings(Settings s);

// Dropped while no window exists; otherwise queued, then one repaint request.
void push_event(AppEvent event);

}  // namespace reelvane
