#pragma once
// The rules of the capture loop that need no clock, display or encoder of
// their own: the recording's timeline (frame slots and time stamps), the
// skip and keyframe rules, the periodic checks and the status line. The
// loop feeds them the time and what the capture and encoder report.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/screen_rect.hpp"
#include "video/gpu.hpp"
#include "video/monitors.hpp"

namespace reelvane {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr std::chrono::milliseconds kFirstFrameWait{10000};
inline constexpr std::chrono::milliseconds kFirstFramePoll{5};
inline constexpr std::chrono::milliseconds kRepeatAfter{100};           // an unchanged picture is encoded again after this
inline constexpr std::chrono::milliseconds kKeyframeRequestEvery{4000};
inline constexpr std::chrono::milliseconds kKeyframeAnswerLimit{10000};
inline constexpr std::chrono::milliseconds kCheckEvery{500};
inline constexpr std::chrono::milliseconds kStatusEvery{10000};
inline constexpr std::chrono::milliseconds kOutputStallLimit{3000};
inline constexpr unsigned kMaxTestFailures = 4;

// ---- the timeline: slot s covers [s, s + 1) × 10⁷ / fps in 100-ns units ----

// The slot of an instant `since_start` after time 0 (floor; before 0 counts as slot 0).
std::int64_t frame_slot(std::chrono::nanoseconds since_start, std::uint32_t fps);
// Time stamp of a slot in 100-ns units: slot × 10⁷ / fps, fraction dropped
// (600 at 60 fps is 100000000).
std::int64_t slot_ts(std::int64_t slot, std::uint32_t fps);
// Where a slot begins after time 0 (rounded up, so frame_slot of it is that slot).
std::chrono::nanoseconds slot_start(std::int64_t slot, std::uint32_t fps);

// ---- per frame ----

// Only where keyframes can be requested: a picture that did not change and
// no overlay change is not encoded, unless 100 ms or more have passed since
// the last encoded frame (or none was encoded yet).
bool frame_unchanged(bool every_frame, bool new_picture, bool overlay_changed,
                     std::optional<std::chrono::nanoseconds> since_last_encoded);

// ---- the 500-ms checks ----

// TW_TEST_FAIL_AT = n: the run fails once n × (k + 1) seconds of the
// recording's timeline have passed, k being the test failures of the
// process so far; at most four in all.
bool test_failure_due(std::uint32_t fail_at, unsigned failures_so_far, std::chrono::nanoseconds since_timeline_start);

// No packet for more than 3 s while frames went in since the last one.
bool output_stalled(std::chrono::nanoseconds since_last_output, std::uint64_t submitted_since_output);

// ---- texts ----

// "NVIDIA", "AMD", "Intel" by vendor, "CPU" for a software rasteriser (the
// user must not be told a GPU encodes when the CPU does), else "GPU".
std::string_view vendor_label(video::GpuVendor vendor);
// "{}{} · eigener Recorder": the vendor label and " VA-API" on the AMD path.
std::string capture_description(video::GpuVendor vendor, bool amd_path);

struct StatusFigures {
    double seconds = 0;            // length of the interval
    std::uint64_t captured = 0;    // pictures the capture delivered
    std::uint64_t encoded = 0;
    std::uint64_t too_late = 0;
    std::uint64_t encoder_full = 0;
    std::uint64_t no_room = 0;
    std::uint64_t unchanged = 0;
    std::uint64_t keyframes = 0;
    std::uint64_t bytes = 0;       // video payload
    std::optional<std::uint64_t> qp;
    std::uint64_t buffered_seconds = 0;
    std::uint64_t private_mb = 0;
};
// "Status: {:.0} Bilder/s vom Bildschirm, …, RAM Tarnwick {} MB".
std::string status_line(const StatusFigures& f);

// "KEINE_AUSGABE:" marks a run that ended because the encoder gave nothing.
inline constexpr std::string_view kNoOutputPrefix = "KEINE_AUSGABE:";
// "Encoder liefert seit 3 s nichts ({} Bilder offen) – {}".
std::string output_stall_text(std::uint64_t open_frames, std::string_view encoder_stats);

// ---- monitors ----

// The monitor a window lies on: the one with the largest share of the
// window, else the primary one (else the first); none without monitors.
std::optional<video::MonitorInfo> monitor_of_window(std::span<const video::MonitorInfo> monitors,
                                                    const platform::ScreenRect& window);

// The monitor-mode check: the monitor of that name (else the primary one)
// exists and is not the one being captured.
bool monitor_changed(std::span<const video::MonitorInfo> monitors, std::string_view setting, std::uint32_t captured_handle);

}  // namespace reelvane
