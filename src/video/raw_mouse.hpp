#pragma once
// The mouse's own relative motion and wheel notches for the input overlay,
// read from XInput2 raw events on a thread "tw-maus" with its own X
// connection (raw events arrive whichever window has the focus or a grab).
// The thread adds them up; the overlay renderer empties the sums once per
// video frame.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <thread>

#include "platform/unique_fd.hpp"

namespace reelvane::video {

struct RawMouse {
    std::atomic<std::int32_t> dx{0};     // since last emptied; mouse units, positive to the right
    std::atomic<std::int32_t> dy{0};     // positive downwards
    std::atomic<std::int32_t> wheel{0};  // notches: +1 per press of button 4 (away from the user), -1 per button 5
    // The OS thread id (gettid) of "tw-maus" once it listens; 0 before that
    // and when it could not start.
    std::atomic<std::int32_t> thread_id{0};
    // Written to stop the thread; exists from the start, so a stop that comes
    // before the thread listens still reaches it.
    platform::UniqueFd stop_event;
};

// The owner of "tw-maus": dropping it stops the thread and joins it (the
// thread sees the stop at once, it only ever waits in poll).
class RawMouseThread {
public:
    RawMouseThread(std::shared_ptr<RawMouse> mouse, std::jthread thread)
        : mouse_(std::move(mouse)), thread_(std::move(thread)) {}
    ~RawMouseThread();
    RawMouseThread(const RawMouseThread&) = delete;
    RawMouseThread& operator=(const RawMouseThread&) = delete;

    const std::shared_ptr<RawMouse>& mouse() const noexcept { return mouse_; }

private:
    std::shared_ptr<RawMouse> mouse_;
    std::jthread thread_;
};

// Not enabled: none. Enabled: the handle, its record shared with the thread
// "tw-maus". When the thread cannot start, the record stays all zero.
std::unique_ptr<RawMouseThread> spawn_raw_mouse_thread(bool enabled);

struct MouseMotion {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::int32_t wheel = 0;
    bool operator==(const MouseMotion&) const = default;
};

// Empties the three sums (the renderer, once per video frame); motion that
// arrives meanwhile shows in the next call.
MouseMotion take_raw_mouse(RawMouse& mouse);

// Asks the thread to end; nothing waits for it (the handle's drop does).
void stop_raw_mouse(RawMouse& mouse);

// ---- decoding of one raw event, for the thread and its tests ----

// The relative motion of a raw motion event: its valuator mask (32-bit words)
// and its values in mask order. Axis 0 is x, axis 1 is y; other axes (scroll
// valuators) are not motion. None when the event moves neither axis.
std::optional<std::pair<double, double>> raw_motion_xy(std::span<const std::uint32_t> mask,
                                                       std::span<const double> values);
// The wheel notch of a raw button press: +1 for button 4, -1 for 5, else 0.
std::int32_t wheel_notch(std::uint32_t button);

}  // namespace reelvane::video
