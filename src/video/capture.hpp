#pragma once
// Screen and window capture on X11. A capture thread with its own X
// connection reads the monitor's rectangle of the root window, or the
// Composite pixmap of a window, through MIT-SHM into one of three rotating
// shared-memory buffers, and keeps only the newest picture in a one-frame
// slot. Pictures the consumer does not take in time are dropped, so a slow
// encoder never backs the capture up. The cursor is never in the picture.
//
// A picture is read only when DAMAGE reported a change: at first at most at
// the monitor's refresh rate, and once the recording has given its timeline
// (pace), at the start of each of its frame slots, so that a 144 Hz monitor
// is copied 60 times a second for a 60 fps recording and every picture lies
// in the slot it was taken in.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "base/errors.hpp"

namespace reelvane::video {

// One captured picture, as it lies in the shared-memory segment that the X
// server wrote it into: nothing is copied on the way. A converter uploads
// straight from `pixels` (glTexSubImage2D with GL_BGRA, GL_UNSIGNED_BYTE and
// GL_UNPACK_ROW_LENGTH = stride / 4). While any copy of the frame lives, its
// buffer is not written again.
struct CapturedFrame {
    const std::uint8_t* pixels = nullptr;  // top-left pixel; 4 bytes per pixel: B, G, R, then a byte to ignore
    std::uint32_t width = 0;               // valid size in pixels
    std::uint32_t height = 0;
    std::uint32_t stride = 0;              // bytes from one row to the next (width × 4 here)
    std::uint64_t sequence = 0;            // the frames_arrived count at which this picture was published
    std::shared_ptr<const void> hold;      // keeps the buffer from being refilled or unmapped
    // When the X server was asked for the picture: what the picture shows is
    // the screen of that instant, whenever it is converted and encoded.
    std::chrono::steady_clock::time_point captured_at{};
};

// The capture's own figures; they only grow.
struct CaptureStats {
    std::uint64_t grabs = 0;        // pictures read
    std::uint64_t grab_us = 0;      // time spent reading them (request to reply)
    std::uint64_t missed_ticks = 0; // slots with a change pending that got no picture in time
};

// Where a capture run takes its pictures from: a Capture, or a test's stand-in.
class PictureSource {
public:
    virtual ~PictureSource() = default;
    // The newest picture; the same one again until a new one arrives; none
    // before the first.
    virtual std::optional<CapturedFrame> next_frame(const std::filesystem::path& log_path) = 0;
    // The oldest picture still kept that is newer than sequence `after`: the
    // capture keeps the picture before the newest until it needs its buffer,
    // so a consumer a slot late takes both. None when there is none.
    virtual std::optional<CapturedFrame> frame_after(std::uint64_t after, const std::filesystem::path& log_path) = 0;
    // Blocks until a picture newer than sequence `after` is there (true) or
    // `until` has passed (false).
    virtual bool wait_for_frame(std::uint64_t after, std::chrono::steady_clock::time_point until) = 0;
    // From now on pictures are read at origin + k / fps (k whole), the start
    // of the recording's frame slots.
    virtual void pace(std::chrono::steady_clock::time_point origin, std::uint32_t fps) = 0;
    // Pictures published so far (an unchanged source adds none).
    virtual std::uint64_t frames_arrived() const noexcept = 0;
    // The source went away; no further pictures come.
    virtual bool closed() const noexcept = 0;
    virtual CaptureStats stats() const noexcept = 0;
};

class Capture final : public PictureSource {
public:
    struct Shared;   // slot, counter and flag shared with the capture thread
    class Backend;   // what is captured: a monitor or a window (capture_monitor.cpp, capture_window.cpp)

    ~Capture() override;  // stops the thread, releases the X objects, empties the slot
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Both log "Aufnahme: Auflösung {}×{} -> {}×{}" once per change of the picture size.
    std::optional<CapturedFrame> next_frame(const std::filesystem::path& log_path) override;
    std::optional<CapturedFrame> frame_after(std::uint64_t after, const std::filesystem::path& log_path) override;
    bool wait_for_frame(std::uint64_t after, std::chrono::steady_clock::time_point until) override;
    void pace(std::chrono::steady_clock::time_point origin, std::uint32_t fps) override;
    std::uint64_t frames_arrived() const noexcept override;
    // The window was destroyed or unmapped, the monitor removed, the X server gone.
    bool closed() const noexcept override;
    CaptureStats stats() const noexcept override;

    // Used by the start functions below: the thread "tw-aufnahme" opens the
    // source on its own X connection, and the start waits for that result.
    static Result<std::unique_ptr<Capture>> start(std::unique_ptr<Backend> backend, const std::filesystem::path& log_path);

private:
    Capture();
    void note_size(const CapturedFrame& frame, const std::filesystem::path& log_path);

    std::shared_ptr<Shared> shared_;
    std::jthread thread_;  // last member: stopped and joined before the rest goes
};

// Logs "Aufnahme: Auflösung {}×{} -> {}×{}" when a picture's size differs
// from the last one handed out, and remembers the new size.
void note_picture_size(std::pair<std::uint32_t, std::uint32_t>& last, std::uint32_t width, std::uint32_t height,
                       const std::filesystem::path& log_path);

// The monitor with that RandR handle (MonitorInfo::handle): its rectangle of
// the root window, following mode changes; closed when the monitor vanishes.
Result<std::unique_ptr<Capture>> start_monitor_capture(std::uint32_t monitor_handle, const std::filesystem::path& log_path);

// An X window (id) through Composite: its redirected pixmap, renamed on every
// resize; closed when the window is destroyed or unmapped.
Result<std::unique_ptr<Capture>> start_window_capture(std::uint32_t window, const std::filesystem::path& log_path);

}  // namespace reelvane::video
