#pragma once
// One capture run of "tw-video": set up the capture of the game window or
// the monitor on its graphics device, the H.264 encoder, the colour
// converter and the overlays; report the start once; then pace frames at
// the recording's rate into the converter and encoder, move the packets into
// the ring, beat the heartbeat and write status lines. A run returns success
// when it was stopped and the reason for every other end; "tw-video"
// decides about a new run.
//
// The frame loop works on the interfaces below, so that a test can drive it
// with its own clock, capture, converter and encoder; X11CaptureBackend
// builds the real ones.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/errors.hpp"
#include "recorder/capture_rules.hpp"
#include "recorder/recorder_clock.hpp"
#include "recorder/video_thread.hpp"
#include "video/capture.hpp"
#include "video/convert.hpp"
#include "video/encoder.hpp"
#include "video/overlay_config.hpp"

namespace reelvane {

// The picture source of a run.
class RunSource {
public:
    virtual ~RunSource() = default;
    // The newest picture (the same again until a new one arrives); none before the first.
    virtual std::optional<video::CapturedFrame> next_frame() = 0;
    virtual std::uint64_t frames_arrived() const = 0;
    // The source went away; no further pictures come.
    virtual bool closed() const = 0;
};

class RunConverter {
public:
    virtual ~RunConverter() = default;
    // None when no pool picture is free (the frame is dropped).
    virtual Result<std::optional<video::ConvertedFrame>> convert(const video::CapturedFrame& frame,
                                                                 const video::OverlayInput* overlay) = 0;
};

// The facecam and input overlay of a run, drawn into every frame.
class RunOverlay {
public:
    virtual ~RunOverlay() = default;
    // One frame: whether the overlay changed (a repeated picture then has to be converted again).
    virtual Result<bool> update() = 0;
    // What the converter composites; valid until the next update.
    virtual video::OverlayInput input() const = 0;
    // "Einblendung Ø {:.2} ms/Bild, {:.0} Neuzeichnungen/s" since the previous call.
    virtual std::string status_text(double seconds) = 0;
};

// The checks of the platform that end a run: none while all is well, else
// the text the run ends with (device gone, monitor changed).
using RunWatch = std::function<std::optional<std::string>()>;

// What a set-up hands the frame loop. The members are released in reverse
// order: the encoder before the converter whose pictures it may still hold,
// the graphics device after everything that uses it.
struct RunParts {
    std::shared_ptr<void> keep;  // whatever the parts need alive (the graphics device)
    std::unique_ptr<RunSource> source;
    std::unique_ptr<RunConverter> converter;
    std::unique_ptr<video::VideoEncoder> encoder;
    std::unique_ptr<RunOverlay> overlay;
    RunWatch watch;
    std::string description;  // the capture description of the start report
    std::string adapter;      // the adapter's name, for the AMD path's first-packet line
};

// Steps 1 to 9 of a run: window or monitor, device, capture, encoder,
// converter, overlays. Sets profile and profile_key of the state; may set amf_disabled.
class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;
    virtual Result<RunParts> set_up(const VideoInputs& in, VideoRunState& state) = 0;
    // The process's private memory in MB, for the status line.
    virtual std::uint64_t private_mb() = 0;
};

// The test switches of the video chain, read when a run is built.
struct LoopSwitches {
    std::optional<std::uint32_t> fail_at;  // TW_TEST_FAIL_AT: seconds between deliberate failures
    std::optional<std::uint32_t> noout;    // TW_TEST_NOOUT: profiles below it give no output
    bool cfr = false;                      // TW_CFR: every frame is encoded
    bool profile_forced = false;           // TW_PROFILE set: nothing is remembered
    // Deliberate failures of the process so far (at most four).
    std::atomic<unsigned>* test_failures = nullptr;

    static LoopSwitches from_env();
};

// One run (set-up and frame loop).
Status run_capture_loop(const VideoInputs& in, VideoRunState& state, CaptureBackend& backend, RecorderClock& clock,
                        const LoopSwitches& switches);

// The set-up on this machine: XRandR monitors, the EGL device, XSHM or
// Composite capture (on a Wayland session the desktop portal's PipeWire
// stream), the encoder ladder or the AMD path, the converter.
class X11CaptureBackend final : public CaptureBackend {
public:
    Result<RunParts> set_up(const VideoInputs& in, VideoRunState& state) override;
    std::uint64_t private_mb() override;
};

// Capture step 7: the ladder row of this run. The state's row wins, then
// TW_PROFILE (a number below 7), then the row remembered for the adapter
// key; "none" remembered ends the run with "Eigener Recorder läuft mit {}
// nicht (gemerkt) – nach einem Treiber-Update wird neu probiert"; anything
// else gives row 0.
Result<std::size_t> choose_profile(std::optional<std::size_t> state_profile, const std::optional<std::string>& tw_profile,
                                   const std::optional<std::string>& remembered, std::string_view profile_key);

}  // namespace reelvane
