#pragma once
// "tw-video", the first thread of every recording: it runs capture runs one
// after the other. A run that failed after the recording got going is
// rebuilt while the ring keeps its packets (at most six times in two
// minutes); an encoder that gives no output before its first packet sends
// the next run one profile down the ladder. The profile that worked is
// remembered per graphics adapter and driver in "native-profile.txt".

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/channel.hpp"
#include "base/errors.hpp"
#include "base/guarded.hpp"
#include "recorder/audio_source.hpp"
#include "recorder/recorder_clock.hpp"
#include "recorder/replay_ring.hpp"
#include "video/overlay_config.hpp"

namespace reelvane {

namespace fs = std::filesystem;

// The system time (100-ns units since 1601) at which the recording's
// timeline is 0. Set once by the first run that reaches its frame loop and
// never changed; read without a lock.
class TimelineAnchor {
public:
    // false when it was set already (the first value stays).
    bool set_once(std::uint64_t filetime) {
        std::uint64_t unset = 0;
        return filetime != 0 && value_.compare_exchange_strong(unset, filetime);
    }
    std::optional<std::uint64_t> get() const {
        const auto v = value_.load(std::memory_order_acquire);
        return v == 0 ? std::nullopt : std::optional<std::uint64_t>(v);
    }

private:
    std::atomic<std::uint64_t> value_{0};  // 0 = unset: no recording runs in 1601
};

// What "tw-video" reports once to the start: the capture description and
// the encoded size, or why the recording could not start.
struct StartedCapture {
    std::string description;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
using StartReport = Result<StartedCapture>;
using StartReportSender = Sender<StartReport>;

// The parts of a recording that its threads share with the handle.
struct VideoShared {
    StopFlag stop;                                           // set to end every thread
    std::shared_ptr<std::atomic<bool>> running;              // cleared when "tw-video" ends for good
    std::shared_ptr<std::atomic<std::uint64_t>> heartbeat_ms;  // ms after started_at of the last frame loop pass
    std::shared_ptr<TimelineAnchor> timeline_anchor;
    std::shared_ptr<Guarded<std::string>> last_error;
    std::shared_ptr<SharedRing> ring;
};

// The capture part of a recorder configuration.
struct CaptureSettings {
    std::string monitor;
    OverlayConfig overlay;
    std::uint32_t window_pid = 0;  // 0: the monitor
};

// The inputs of "tw-video", handed on to every capture run.
struct VideoInputs {
    StartReportSender report;
    CaptureSettings capture;
    fs::path log_path;
    SteadyTime started_at{};
    VideoShared shared;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 60;
    std::uint32_t quality = 0;
    std::uint32_t bitrate_mbps = 0;
    bool constant_frame_rate = false;  // every slot encoded, unchanged ones too
};

// A rebuild after a failure is a sign of life too: once the recording has
// beaten its heartbeat, the restart's wait and the new run's set-up keep it
// fresh, so that only a step that blocks for itself counts as a hang. Before
// the first beat nothing changes (the start waits for its report instead).
void keep_alive(const VideoShared& shared, SteadyTime started_at, SteadyTime now);

// What survives from one capture run to the next within one recording.
struct VideoRunState {
    std::optional<std::size_t> profile;        // ladder row the next run must use
    std::optional<std::string> profile_key;    // "{adapter} {driver version}"
    std::optional<SteadyTime> timeline_start;  // time 0 of the time stamps
    bool started = false;                      // the start report went out
    bool profile_confirmed = false;            // a ladder encoder delivered its first packet
    bool amf_disabled = false;                 // the AMD path failed once
};

// ---- the restart policy ----

inline constexpr std::chrono::seconds kRestartWindow{120};
inline constexpr std::size_t kMaxRestarts = 6;
inline constexpr std::chrono::milliseconds kRestartStep{300};
inline constexpr std::chrono::milliseconds kStopPoll{20};

// Forgets the restarts 120 s or more before now. With six left the
// recording gives up (none); otherwise now is added and the attempt number
// (1 … 6) returned: the run waits that many × 300 ms.
std::optional<std::size_t> next_restart(std::deque<SteadyTime>& restart_times, SteadyTime now);

// ---- the walk down the encoder profiles ----

struct ProfileStep {
    std::size_t failed = 0;            // the profile that gave nothing
    std::string detail;                // the error after "KEINE_AUSGABE:"
    std::optional<std::size_t> next;   // none: every profile has been tried
};
// What an error means for the next run: a step down when it reports missing
// output before the first packet; none for every other error.
std::optional<ProfileStep> no_output_step(const VideoRunState& state, std::string_view error);

// ---- "native-profile.txt" beside the recording's log ----

inline constexpr const char* kProfileFileName = "native-profile.txt";

// The file's text after remembering value for key: every line not starting
// with "{key}|" kept in order, then "{key}|{value}"; no final line feed.
std::string remember_profile_text(std::string_view file_text, std::string_view key, std::string_view value);
// The rest of the first line that starts with "{key}|".
std::optional<std::string> remembered_profile(std::string_view file_text, std::string_view key);

fs::path native_profile_path(const fs::path& log_path);
// Rewrites the file atomically; a failure is ignored.
void remember_native_profile(const fs::path& log_path, std::string_view key, std::string_view value);
std::optional<std::string> read_native_profile(const fs::path& log_path, std::string_view key);

// ---- the thread ----

// One capture run: success when it was stopped, else the reason it ended.
using CaptureRun = std::function<Status(VideoRunState&)>;

// The body of "tw-video" over a given capture run and clock.
void video_thread(const VideoInputs& in, const CaptureRun& run, RecorderClock& clock);
// The body of "tw-video" with the program's own capture runs.
void video_thread(VideoInputs in);

}  // namespace reelvane
