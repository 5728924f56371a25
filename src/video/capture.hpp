#pragma once
// Screen and window capture on X11. A capture thread with its own X
// connection reads the monitor's rectangle of the root window, or the
// Composite pixmap of a window, through MIT-SHM whenever DAMAGE reports a
// change (at most at the monitor's refresh rate), into one of three rotating
// shared-memory buffers, and keeps only the newest picture in a one-frame
// slot. Pictures the consumer does not take in time are dropped, so a slow
// encoder never backs the capture up. The cursor is never in the picture.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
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
};

class Capture {
public:
    struct Shared;   // slot, counter and flag shared with the capture thread
    class Backend;   // what is captured: a monitor or a window (capture_monitor.cpp, capture_window.cpp)

    ~Capture();      // stops the thread, releases the X objects, empties the slot
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // The newest picture; the same one again until a new one arrives; none
    // before the first. Logs "Aufnahme: Auflösung {}×{} -> {}×{}" once per
    // change of the picture size.
    std::optional<CapturedFrame> next_frame(const std::filesystem::path& log_path);
    // Pictures published so far (an unchanged source adds none).
    std::uint64_t frames_arrived() const noexcept;
    // The source went away (window destroyed or unmapped, monitor removed, X
    // server gone); no further pictures arrive.
    bool closed() const noexcept;

    // Used by the start functions below.
    static Result<std::unique_ptr<Capture>> start(std::unique_ptr<Backend> backend, const std::filesystem::path& log_path);

private:
    struct Thread;
    Capture();

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Thread> thread_;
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
