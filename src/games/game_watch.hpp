#pragma once
// The game-watch loop "erkennung" (every 3 s: detect the game, publish it,
// start its icon extraction, follow the Roblox place, run one recorder
// supervisor tick, lower frame rate or resolution when frames keep being
// skipped) and the temporary-clip clean-up "temp-clips" (every 600 s).
//
// The loops reach the rest of the program through GameWatchHost, so each
// pass can be driven by a test; the program's own host binds it to the
// program's boards, its recorder thread and the settings.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/game_info.hpp"
#include "games/detection.hpp"
#include "games/roblox.hpp"

namespace reelvane {

namespace fs = std::filesystem;

// The process-wide frame counters of the capture loop, read together.
struct FrameCounters {
    std::uint64_t encoded = 0;
    std::uint64_t skipped = 0;
    std::uint64_t captured = 0;
};

// What one quality check needs to know besides the counters.
struct QualityView {
    std::optional<std::string> current_game_id;
    bool game_has_profile = false;     // a game profile fixes the quality
    bool auto_quality = false;
    bool benchmark_running = false;
    std::optional<std::uint32_t> recording_fps;  // none while no recording runs
    std::uint32_t fps = 0;             // of the settings
    std::uint32_t max_height = 0;      // of the settings; 0 = the source's height
};

struct QualityStepState {
    bool baseline_valid = false;
    bool pending = false;  // the previous interval was bad already
    FrameCounters prev;
    std::uint32_t prev_recording_fps = 0;
};

struct StepDown {
    std::uint32_t fps = 0;         // the new settings' values
    std::uint32_t max_height = 0;
    std::string label;             // "120 FPS", "60 FPS", "1080p", "720p"
    double skipped_percent = 0;    // of the frame slots in the last interval
};

// One check (every 10th pass). Updates the state; a step-down is returned
// for the caller to apply, who then calls quality_step_applied. The
// capture source's height is asked only for a resolution step.
std::optional<StepDown> quality_step_check(QualityStepState& state, const FrameCounters& now, const QualityView& view,
                                           const std::function<std::uint32_t()>& capture_height);
// After a step-down whose settings were applied, the next check only sets a new baseline.
void quality_step_applied(QualityStepState& state);

// "Automatische Qualität: {} % Bilder ausgelassen – senke auf {}".
std::string step_down_log_line(const StepDown& step);

// What the hardware check (every 20th pass without a game) looks at.
struct HardwareView {
    bool ui_shot = false;       // the program runs in screenshot mode
    bool auto_quality = false;
    bool buffer_on = false;
    std::string auto_key;       // the hardware the quality was chosen for
};
// Whether the automatic quality must run: in normal mode, with automatic
// quality and the buffer on, when the hardware's signature (asked only then)
// differs byte for byte from the remembered one.
bool hardware_changed(const HardwareView& view, const std::function<std::string()>& signature);

inline constexpr std::string_view kHardwareChangedLine =
    "Automatische Qualität: Hardware neu oder geändert – starte Leistungstest";

// Step 2 of a pass: the process id published with the game. While the same
// game keeps running, the first published process stays as long as it lives
// with a main window.
std::uint32_t sticky_game_pid(std::uint32_t stored, const std::optional<RunningGame>& detected,
                              const std::optional<GameInfo>& prev_game,
                              const std::function<bool(std::uint32_t)>& alive_with_main_window);

class GameWatchHost {
public:
    virtual ~GameWatchHost() = default;
    virtual std::optional<RunningGame> detect() = 0;
    // The process is still in the detection's table and has a main window.
    virtual bool alive_with_main_window(std::uint32_t pid) = 0;
    virtual std::optional<fs::path> process_exe(std::uint32_t pid) = 0;
    // Runs decide(stored) under the game_pid lock and stores its result.
    virtual void update_game_pid(const std::function<std::uint32_t(std::uint32_t)>& decide) = 0;
    virtual void set_current_game(const std::optional<GameInfo>& game) = 0;
    virtual void push_game_changed(const std::optional<GameInfo>& game) = 0;
    virtual void start_icon_thread(const std::optional<fs::path>& exe, const std::string& id, std::uint32_t pid) = 0;
    virtual SharedRobloxPlace& roblox_place() = 0;
    virtual std::optional<fs::path> roblox_log_dir() = 0;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void start_roblox_lookup(std::uint64_t place_id) = 0;
    virtual void supervisor_tick() = 0;
    virtual FrameCounters frame_counters() = 0;
    virtual QualityView quality_view() = 0;
    virtual std::uint32_t capture_source_height() = 0;
    // Applies settings with the step's fps and max_height; on success queues
    // SettingsChanged and the notice. Whether they were applied.
    virtual bool apply_step_down(const StepDown& step) = 0;
    virtual bool installing_update() = 0;
    virtual bool benchmark_running() = 0;
    virtual HardwareView hardware_view() = 0;
    // The signature of the hardware the settings of the last hardware_view record on.
    virtual std::string hardware_signature() = 0;
    // Starts the automatic quality on a thread of its own and returns at once.
    virtual void start_auto_quality() = 0;
    virtual void log(std::string_view line) = 0;
};

// The loop's own state and one pass of it (without the 3-second sleep).
class GameWatch {
public:
    explicit GameWatch(GameWatchHost& host) : host_(host) {}
    void pass();
    std::uint64_t passes() const { return passes_; }

private:
    void quality_check();
    void hardware_check();

    GameWatchHost& host_;
    std::optional<GameInfo> prev_game_;
    std::uint64_t passes_ = 0;
    QualityStepState quality_;
};

inline constexpr std::chrono::seconds kGameWatchPeriod{3};
inline constexpr std::chrono::seconds kTempClipPeriod{600};

// Runs a pass every 3 s, the first one at once, until a stop is requested.
void game_watch_loop(GameWatchHost& host, std::stop_token stop);

// What the clean-up needs of a clip's side file.
struct TempClipMeta {
    std::uint64_t expires = 0;  // Unix seconds; 0 = keep
    bool fav = false;
};

// One round over the clip folder (not its sub-folders): every video file
// (mp4, mkv, mov, webm; symlinks left alone) whose expiry has passed and that
// is no favourite is deleted. The number of successful deletions.
std::size_t temp_clip_cleanup_round(const fs::path& dir, std::uint64_t now_unix,
                                    const std::function<TempClipMeta(const fs::path&)>& read_meta,
                                    const std::function<bool(const fs::path&)>& delete_files);

// "{} Temp-Clip(s) nach 24 h gelöscht".
std::string temp_clips_deleted_line(std::size_t count);

}  // namespace reelvane
