#pragma once
// The handle of one running recording. start_native_recorder settles the
// video size, frame rate and bit rate, opens the replay ring in memory or on
// disk, starts "tw-video" and waits up to 15 s for its start report, then
// starts the sound threads "tw-aac", "tw-ton-geraete" and "tw-ton". The
// handle answers whether the recording is still healthy, cuts a clip out of
// the ring, and stops the recording when it is stopped or its last
// reference is dropped. The handle owns every thread it started: stop waits
// up to 3 s for "tw-video"; the sound threads see the stop flag and are
// joined when the last reference goes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/errors.hpp"
#include "base/guarded.hpp"
#include "base/threads.hpp"
#include "recorder/audio_source.hpp"
#include "recorder/recorder_config.hpp"
#include "recorder/recording.hpp"
#include "recorder/replay_ring.hpp"
#include "recorder/video_thread.hpp"
#include "video/monitors.hpp"

namespace reelvane {

namespace fs = std::filesystem;

inline constexpr std::chrono::seconds kStartReportTimeout{15};
inline constexpr std::chrono::seconds kStopTimeout{3};
inline constexpr std::uint64_t kHeartbeatLimitMs = 8000;
inline constexpr std::chrono::milliseconds kSaveSettle{150};
// How long a save waits beyond the settle time for pictures of the moment
// of the key press that are still in the encoder.
inline constexpr std::chrono::milliseconds kSaveVideoWait{1000};
inline constexpr std::uint32_t kAudioRate = 48000;
inline constexpr std::uint32_t kRamLimitMb = 800;

class NativeRecorder final : public Recording {
public:
    NativeRecorder() = default;
    NativeRecorder(const NativeRecorder&) = delete;
    NativeRecorder& operator=(const NativeRecorder&) = delete;
    ~NativeRecorder() override;  // stops the recording

    std::string description() const override { return capture_description; }
    // May set the last error and log when "tw-video" has been silent for more than 8 s.
    bool is_healthy() override;
    bool is_healthy_at(SteadyTime now);
    std::string last_error() const override;
    // Returns within about 3 s; "tw-video" is left behind when it does not end
    // in that time (kept until it ends, see keep_until_ended). A second call
    // returns at once.
    void stop() override;
    // Writes the last `seconds` (up to requested_at, a FILETIME, when it lies on
    // the timeline; else up to the newest picture) as "{target stem}.part.mp4",
    // makes it durable and moves it onto target, never over an existing file.
    // With a request time it waits (at most 150 ms, and up to 1 s more while the
    // encoder still holds pictures of before it) only until the picture of that
    // moment is in the ring. The clip's length in seconds.
    Result<double> save_clip(std::uint32_t seconds, std::optional<std::uint64_t> requested_at,
                             const fs::path& target) override;
    std::uint64_t buffered_seconds() override;
    AudioStatusView audio_status() override;

    std::string capture_description;  // from the start report
    fs::path log_path;
    SteadyTime started_at{};
    StopFlag stop_flag = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<SharedRing> ring;  // set by the start
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<Guarded<std::string>> last_error_text = std::make_shared<Guarded<std::string>>();
    std::shared_ptr<AudioState> audio_state = std::make_shared<AudioState>();
    std::shared_ptr<std::atomic<std::uint64_t>> heartbeat_ms = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<TimelineAnchor> timeline_anchor = std::make_shared<TimelineAnchor>();
    std::shared_ptr<VideoProgress> video_progress = std::make_shared<VideoProgress>();
    Guarded<OwnedThread> video_thread;  // taken out by stop
    // "tw-aac", "tw-ton-geraete" and "tw-ton" in start order; joined in
    // reverse order by the destructor (a stop does not wait for them).
    Guarded<std::vector<OwnedThread>> sound_threads;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t audio_rate = kAudioRate;

    std::chrono::milliseconds stop_timeout = kStopTimeout;  // tests shorten it
    std::chrono::milliseconds save_video_wait = kSaveVideoWait;  // tests lengthen it

    VideoShared shared() const { return {stop_flag, running, heartbeat_ms, timeline_anchor, last_error_text, ring, video_progress}; }
};

using NativeRecorderRef = std::shared_ptr<NativeRecorder>;

// ---- the numbers of a start ----

// The monitor's size; a window's size when a game window is found and no
// target size is given; the target size when there is one; even either way.
video::PixelSize recording_size(video::PixelSize monitor, std::optional<video::PixelSize> window,
                                std::optional<FrameSize> target);
std::uint32_t recording_fps(std::uint32_t configured);  // 10 … 240
// Mbit/s: TW_NATIVE_CAP when it is a number, else w × h × fps × 50 / 124416000
// clamped to 30 … 150 plus a quarter; in RAM mode at most 6400 / (clip + 6)
// (at least 8) and 150.
std::uint32_t recording_bitrate(std::uint32_t w, std::uint32_t h, std::uint32_t fps, std::optional<std::uint32_t> cap,
                                bool buffer_ram, std::uint32_t clip_seconds);
// Unix seconds of a FILETIME; 0 before 1970.
std::uint64_t recording_id(std::uint64_t filetime);

// ---- the start ----

// What a start reaches outside the recorder; each empty member takes the
// program's own.
struct RecorderStartHooks {
    std::function<video::PixelSize(std::string_view monitor)> monitor_size;
    std::function<std::optional<video::PixelSize>(std::uint32_t pid)> window_size;
    std::function<void(VideoInputs)> video_body;  // the body of "tw-video"
    // Starts "tw-aac", "tw-ton-geraete" and "tw-ton"; an error stops the start.
    std::function<Status(NativeRecorder&, const RecorderConfig&, const fs::path& ring_base)> start_sound;
    std::chrono::milliseconds report_timeout = kStartReportTimeout;
};

Result<NativeRecorderRef> start_native_recorder(const fs::path& ring_base, const RecorderConfig& config,
                                                const fs::path& log_path, const RecorderStartHooks& hooks = {});

// The sound threads of a started recording, as the start runs them.
Status start_sound_threads(NativeRecorder& recorder, const RecorderConfig& config, const fs::path& ring_base);

// ---- the running recording ----

// Whether a heartbeat heartbeat_ms after the start is too old at elapsed_ms.
bool heartbeat_stale(std::uint64_t elapsed_ms, std::uint64_t heartbeat_ms);

// Where the clip is written before it gets its name: X.mp4 → X.part.mp4.
fs::path part_path_for(const fs::path& target);


}  // namespace reelvane
