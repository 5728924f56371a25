#pragma once
// The long-lived threads of game detection, owned by the App: "erkennung"
// (the game-watch loop) and "temp-clips" (the temporary-clip clean-up). Each
// runs until its owner goes; the owner stops and joins it.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

#include "app/app_events.hpp"
#include "app/apply_settings.hpp"
#include "app/auto_quality.hpp"
#include "app/benchmark_board.hpp"
#include "app/game_board.hpp"
#include "app/recorder_commands.hpp"
#include "app/settings_store.hpp"
#include "app/supervisor.hpp"
#include "app/update_board.hpp"
#include "base/errors.hpp"
#include "base/thread_group.hpp"
#include "core/settings.hpp"
#include "games/game_watch.hpp"

namespace reelvane {

struct GameWatchParts {
    GameBoard& game;                    // the loop is its writer
    RecorderCommands& recorder;         // the game's changes and the supervisor's ticks
    const RecorderSupervisor& supervisor;  // the frame rate of the running recording
    SettingsStore& settings;
    SettingsApply& apply;
    AppEvents& events;
    AutoQuality& auto_quality;
    UpdateBoard& update;
    BenchmarkBoard& benchmark;
    ThreadGroup& threads;               // icon extraction, Roblox look-up, automatic quality
    bool ui_shot = false;               // the program was started in screenshot mode ("--ui-shot")
};

// The loop's view of the program: the boards, the recorder thread, the live
// display and /proc, the Roblox look-up.
class AppGameWatchHost final : public GameWatchHost {
public:
    explicit AppGameWatchHost(GameWatchParts parts) : parts_(parts) {}

    std::optional<RunningGame> detect() override;
    bool alive_with_main_window(std::uint32_t pid) override;
    std::optional<fs::path> process_exe(std::uint32_t pid) override;
    void update_game_pid(const std::function<std::uint32_t(std::uint32_t)>& decide) override;
    void set_current_game(const std::optional<GameInfo>& game) override;
    void push_game_changed(const std::optional<GameInfo>& game) override;
    void start_icon_thread(const std::optional<fs::path>& exe, const std::string& id, std::uint32_t pid) override;
    SharedRobloxPlace& roblox_place() override;
    std::optional<fs::path> roblox_log_dir() override;
    std::chrono::steady_clock::time_point now() override;
    void start_roblox_lookup(std::uint64_t place_id) override;
    void supervisor_tick() override;
    FrameCounters frame_counters() override;
    QualityView quality_view() override;
    std::uint32_t capture_source_height() override;
    bool apply_step_down(const StepDown& step) override;
    bool installing_update() override;
    bool benchmark_running() override;
    HardwareView hardware_view() override;
    std::string hardware_signature() override;
    void start_auto_quality() override;
    void log(std::string_view line) override;

private:
    GameWatchParts parts_;
    ProcessTable processes_;
    // What the recorder thread was told last.
    std::optional<GameInfo> told_game_;
    std::uint32_t told_pid_ = 0;
    std::optional<Settings> checked_;   // the settings the last quality check looked at
    std::optional<Settings> hardware_;  // the settings the last hardware check looked at
};

// "erkennung": a pass at once, then every 3 s.
class GameWatchThread {
public:
    // A thread that cannot be created stops the program.
    explicit GameWatchThread(GameWatchParts parts);
    ~GameWatchThread();

private:
    AppGameWatchHost host_;
    std::jthread thread_;  // last: it uses the host
};

// One clean-up round on the clip folder of the live settings: expired
// temporary clips are deleted with their side files; a count above 0 is
// logged and announced to the window. The number deleted.
std::size_t temp_clip_cleanup_once(const SettingsStore& settings, AppEvents& events);

// "temp-clips": a round at once, then every 600 s.
class TempClipThread {
public:
    // A thread that cannot be created stops the program.
    TempClipThread(const SettingsStore& settings, AppEvents& events);
    ~TempClipThread();

private:
    std::jthread thread_;
};

// Bodies of the icon worker threads: one game (newly detected), and every
// installed game with a known executable (once at start-up). Each tells the
// window to reload its icons.
void game_icon_thread(AppEvents& events, const std::optional<fs::path>& exe, const std::string& id, std::uint32_t pid);
void refresh_game_icons_thread(AppEvents& events);

}  // namespace reelvane
