#pragma once
// The long-lived threads of game detection, started once by start-up:
// "erkennung" (the game-watch loop on the app-wide state) and "temp-clips"
// (the temporary-clip clean-up). Both run until the process ends.

#include <cstdint>
#include <functional>
#include <optional>

#include "base/errors.hpp"
#include "core/settings.hpp"
#include "games/game_watch.hpp"

namespace reelvane {

// What the game-watch loop needs from the recorder side of the program.
// Start-up fills them in; a step whose hook is empty is skipped (no
// recording means no quality check).
struct GameWatchHooks {
    // One tick of the recorder supervisor: starts, restarts or stops the recording.
    std::function<void()> recorder_supervisor_tick;
    // The frame rate in the configuration of the running recording; none while none runs.
    std::function<std::optional<std::uint32_t>()> recording_fps;
    // Applies changed settings to the running program (settings file, recorder, hotkeys).
    std::function<Status(const Settings&)> apply_settings;
    // The height of the picture the recording captures with these settings.
    std::function<std::uint32_t(const Settings&)> capture_source_height;
    // The capture loop's process-wide counters FRAMES_ENCODED, FRAMES_SKIPPED, FRAMES_CAPTURED.
    std::function<FrameCounters()> frame_counters;
    // The hardware these settings record on ("{adapter}|{w}x{h}@{refresh}").
    std::function<std::string(const Settings&)> hardware_signature;
    // Starts the automatic quality's thread; empty: no hardware check.
    std::function<void()> start_auto_quality;
    // The program was started in screenshot mode ("--ui-shot").
    bool ui_shot = false;
};

// The loop's view of the program: the app-wide state, the live display and
// /proc, the Roblox look-up, and the hooks.
class AppGameWatchHost final : public GameWatchHost {
public:
    explicit AppGameWatchHost(GameWatchHooks hooks) : hooks_(std::move(hooks)) {}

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
    GameWatchHooks hooks_;
    ProcessTable processes_;
    std::optional<Settings> checked_;   // the settings the last quality check looked at
    std::optional<Settings> hardware_;  // the settings the last hardware check looked at
};

// Starts "erkennung"; a thread that cannot be created stops the program.
void start_game_watch(GameWatchHooks hooks);

// One clean-up round on the clip folder of the current settings: expired
// temporary clips are deleted with their side files; a count above 0 is
// logged and announced to the window. The number deleted.
std::size_t temp_clip_cleanup_once();
// Starts "temp-clips": a round at once, then every 600 s.
void start_temp_clip_thread();

// Bodies of the icon worker threads: one game (newly detected), and every
// installed game with a known executable (once at start-up). Each tells the
// window to reload its icons.
void game_icon_thread(const std::optional<fs::path>& exe, const std::string& id, std::uint32_t pid);
void refresh_game_icons_thread();

}  // namespace reelvane
