#pragma once
// Saving a clip, the program's main request. The action runs on the
// requesting thread (hotkey, tray, window): it takes the time of the request,
// decides which game the clip is filed under, confirms at once with a sound
// and a notice and hands the slow part to a worker thread. The worker names
// the file, has the recording cut it out of its buffer, writes the thumbnail
// and the side file and reports through the event queue.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/recorder_engine.hpp"
#include "app/app_state.hpp"
#include "base/errors.hpp"
#include "core/game_info.hpp"
#include "core/settings.hpp"

namespace reelvane {

// Kinds of the on-screen notice.
inline constexpr std::uint8_t kNoticeSuccess = 0;
inline constexpr std::uint8_t kNoticeFailure = 1;

inline constexpr std::string_view kNoRecordingText = "Der Replay-Puffer läuft gerade nicht.";
inline constexpr std::string_view kQuittingText = "Reelvane wird beendet";
inline constexpr std::size_t kClipStemMaxBytes = 150;
inline constexpr std::uint64_t kTempClipLifetime = 86400;  // seconds

// What a save reaches outside the app-wide state. Empty members of the
// program's services are steps this program cannot take yet: they are skipped.
struct SaveServices {
    std::function<std::uint64_t()> system_time;   // 100-ns units since 1601 (UTC)
    std::function<std::string()> local_date;      // now as "%Y-%m-%d %H-%M-%S"
    std::function<std::uint64_t()> unix_now;
    // Process of the window in front; 0 when there is none or it is unknown.
    std::function<std::uint32_t()> foreground_pid;
    std::uint32_t own_pid = 0;
    std::function<std::optional<GameInfo>(std::uint32_t)> game_for_pid;
    // Brings the Roblox place up to date from its logs; its name when known.
    std::function<std::optional<std::string>()> roblox_place_name;
    std::function<void(const Settings&)> play_save_sound;
    std::function<void(std::uint32_t)> play_error_sound;  // argument: the volume
    std::function<void(const std::string& title, const std::string& text, std::uint8_t kind,
                       const std::string& position)>
        show_overlay_notice;
    std::function<Status(const std::filesystem::path& clip, const std::filesystem::path& jpg)> snapshot_jpg;
    std::function<std::optional<double>(const std::filesystem::path&)> media_duration;
    std::function<void(std::function<void()>)> start_worker;  // one new thread per save
    std::function<void(std::string_view)> log;
};

// The program's own: clocks, X11 foreground, sounds, log, detached workers.
// Start-up adds the services of the modules that provide the rest.
SaveServices default_save_services();
void set_save_services(SaveServices services);

struct SaveJob {
    std::optional<std::string> special_name;  // the Roblox place, when known
    std::uint64_t requested_at = 0;           // 100-ns units since 1601 (UTC)
    std::optional<GameInfo> game;             // none = desktop
    RecordingRef recorder;
    std::uint32_t clip_seconds = 0;
    bool temp = false;
};

void save_clip_action(bool temp);
void save_clip_action(AppState& state, bool temp, const SaveServices& services);
void save_clip_worker(AppState& state, SaveJob job, const SaveServices& services);
// Log line, error sound and failure notice; the caller pushes the event.
void report_save_failure(const std::string& text, const SaveServices& services);

// The quit's part in a running save, so that the process's end leaves no
// half-written clip: waits up to `grace` for the save to end; a save still
// running then loses its part file (its rename then fails, and it leaves
// nothing). A save that gets the lock after the quit began writes nothing.
void finish_or_drop_save(AppState& state, std::chrono::milliseconds grace);
inline constexpr std::chrono::milliseconds kSaveGraceOnQuit{3000};

// The file stem for a clip name: the nine characters no file name on the
// other system may hold and every control character become "_", the result
// is cut to 150 bytes on a character boundary; "Clip" for an empty name.
std::string clip_file_stem(std::string_view source);
// "{stem} {date}.mp4", else "{stem} {date} ({n}).mp4" for n = 2, 3, … until no entry has the name.
std::filesystem::path free_clip_path(const std::filesystem::path& dir, std::string_view stem, std::string_view date);

}  // namespace reelvane
