#pragma once
// Saving a clip, the program's main request. The action runs on the
// recorder thread, in the order the requests came: it decides which game
// the clip is filed under and hands the slow part to the save worker. The
// worker names the file, has the recording cut the clip out of its buffer,
// writes the thumbnail and the side file, and only then, with the clip under
// its final name, confirms with a sound and a notice and reports through the
// event queue. Saves run one after the other on the one worker, so two never
// pick the same name or cut at once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_events.hpp"
#include "app/recorder_engine.hpp"
#include "app/settings_store.hpp"
#include "base/errors.hpp"
#include "base/guarded.hpp"
#include "base/serial_worker.hpp"
#include "core/clip_info.hpp"
#include "core/game_info.hpp"
#include "core/settings.hpp"
#include "desktop/overlay_notice.hpp"

namespace reelvane {

struct RunningRecorder;

inline constexpr std::string_view kNoRecordingText = "Der Replay-Puffer läuft gerade nicht.";
// The refusal while no recording runs, with the reason it ended when one is known.
std::string not_running_text(const std::optional<std::string>& cause);
inline constexpr std::string_view kQuittingText = "Reelvane wird beendet";
inline constexpr std::chrono::milliseconds kSaveGraceOnQuit{3000};
inline constexpr std::size_t kClipStemMaxBytes = 150;
inline constexpr std::uint64_t kTempClipLifetime = 86400;  // seconds

// What a save reaches outside the program's state: clocks, the window in
// front, the game detection, sounds, the notice, the thumbnail, the log.
class SaveDesk {
public:
    virtual ~SaveDesk() = default;
    virtual std::uint64_t system_time() = 0;  // 100-ns units since 1601 (UTC)
    virtual std::string local_date() = 0;     // now as "%Y-%m-%d %H-%M-%S"
    virtual std::uint64_t unix_now() = 0;
    // Process of the window in front; 0 when there is none or it is unknown.
    virtual std::uint32_t foreground_pid() = 0;
    virtual std::uint32_t own_pid() = 0;
    virtual std::optional<GameInfo> game_for_pid(std::uint32_t pid) = 0;
    // Brings the Roblox place up to date from its logs; its name when known.
    virtual std::optional<std::string> roblox_place_name() = 0;
    virtual void play_save_sound(const Settings& s) = 0;
    virtual void play_error_sound(std::uint32_t volume) = 0;
    virtual void show_notice(const OverlayNotice& notice) = 0;
    virtual Status snapshot_jpg(const std::filesystem::path& clip, const std::filesystem::path& jpg) = 0;
    virtual std::optional<double> media_duration(const std::filesystem::path& path) = 0;
    virtual void log(std::string_view line) = 0;
};

// The program's own: the clocks, X11's window in front, /proc, the sound
// cache, the notice window, the thumbnail writer, recorder.log.
class ProgramSaveDesk final : public SaveDesk {
public:
    std::uint64_t system_time() override;
    std::string local_date() override;
    std::uint64_t unix_now() override;
    std::uint32_t foreground_pid() override;
    std::uint32_t own_pid() override;
    std::optional<GameInfo> game_for_pid(std::uint32_t pid) override;
    std::optional<std::string> roblox_place_name() override;
    void play_save_sound(const Settings& s) override;
    void play_error_sound(std::uint32_t volume) override;
    void show_notice(const OverlayNotice& notice) override;
    Status snapshot_jpg(const std::filesystem::path& clip, const std::filesystem::path& jpg) override;
    std::optional<double> media_duration(const std::filesystem::path& path) override;
    void log(std::string_view line) override;
};

struct SaveJob {
    std::optional<std::string> special_name;  // the Roblox place, when known
    std::uint64_t requested_at = 0;           // 100-ns units since 1601 (UTC)
    std::optional<GameInfo> game;             // none = desktop
    RecordingRef recorder;
    std::uint32_t clip_seconds = 0;
    bool temp = false;
};

class ClipSaver {
public:
    ClipSaver(SaveDesk& desk, SettingsStore& settings, AppEvents& events);

    // The moment of a request, taken first thing by the requester.
    std::uint64_t request_time() { return desk_.system_time(); }
    // The action, on the recorder thread. `running` is the recording now;
    // none takes the failure path, naming `stop_cause` when there is one.
    void act(bool temp, std::uint64_t requested_at, const std::optional<GameInfo>& game, std::uint32_t game_pid,
             const RunningRecorder* running, const std::optional<std::string>& stop_cause = std::nullopt);
    // The action's failure path: log, sound, notice, then SaveFailed.
    void fail(const std::string& text);
    // Blocks until every save handed over before the call has ended.
    void wait_idle() { worker_.wait_idle(); }

    // The worker's part on the caller's thread; the outcome is reported.
    void work(SaveJob job);
    // Log line, error sound and failure notice; the caller pushes the event.
    void report_failure(const std::string& text);

    // The quit's part in a running save, so that the process's end leaves no
    // half-written clip: waits up to `grace` for the save to end; a save still
    // running then loses its part file (its rename then fails, and it leaves
    // nothing). A save that begins after this call writes nothing.
    void finish_or_drop(std::chrono::milliseconds grace);

private:
    // A clip under its final name, and which of its side parts could not be written.
    struct WrittenClip {
        ClipInfo info;
        bool without_thumbnail = false;
        bool without_meta = false;
    };
    Result<WrittenClip> write_clip(const SaveJob& job);
    void confirm(const SaveJob& job, const WrittenClip& clip);
    std::optional<GameInfo> filed_game(std::optional<GameInfo> game, std::uint32_t game_pid,
                                       const RunningRecorder& running);

    SaveDesk& desk_;
    SettingsStore& settings_;
    AppEvents& events_;
    std::mutex save_mutex_;                                  // held for a whole save
    Guarded<std::optional<std::filesystem::path>> target_;  // the clip a running save writes
    std::atomic<bool> quitting_{false};
    SerialWorker worker_;  // last: its jobs use the members above
};

// The file stem for a clip name: the nine characters no file name on the
// other system may hold and every control character become "_", the result
// is cut to 150 bytes on a character boundary; "Clip" for an empty name.
std::string clip_file_stem(std::string_view source);
// "{stem} {date}.mp4", else "{stem} {date} ({n}).mp4" for n = 2, 3, … until no entry has the name.
std::filesystem::path free_clip_path(const std::filesystem::path& dir, std::string_view stem, std::string_view date);

}  // namespace reelvane
