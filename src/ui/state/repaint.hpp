#pragma once
// When the window draws. The window keeps one due time for its next frame;
// any thread may move it earlier (request_repaint), the frame itself asks
// for later frames (animations, the hidden throttle). A window that has been
// seen visible and is hidden now is not redrawn: its due time is pushed back
// by 250 ms at a time until it is visible again. The event loop sleeps until
// the due time or the next input event.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/ui_context.hpp"

namespace reelvane::ui {

using RepaintClock = std::chrono::steady_clock;
using WindowId = std::uint64_t;

// The window's repaint handle, stored as the window context while the
// window exists. Thread-safe; once closed every request does nothing.
class RepaintHandle final : public UiContext {
public:
    // wake: makes the event loop return from its wait (glfwPostEmptyEvent);
    // called from any thread.
    explicit RepaintHandle(std::function<void()> wake,
                           std::function<RepaintClock::time_point()> now = [] { return RepaintClock::now(); });

    // A frame now; wakes the loop.
    void request_repaint() override;
    // A frame after d at the latest (an earlier due time stays). The loop is
    // not woken: this is for the window's own thread, whose loop computes
    // its next wait after the frame.
    void request_repaint_after(std::chrono::nanoseconds d);

    std::optional<RepaintClock::time_point> due() const;
    // Replaces the due time with `next` unless a request moved it since it
    // was read as `seen`; false then.
    bool replace_due(std::optional<RepaintClock::time_point> seen, std::optional<RepaintClock::time_point> next);

    // The window is gone: later requests do nothing.
    void close();
    bool alive() const { return alive_.load(); }

private:
    static constexpr std::int64_t kNone = INT64_MAX;
    void move_earlier(std::int64_t ticks);

    std::function<void()> wake_;
    std::function<RepaintClock::time_point()> now_;
    std::atomic<std::int64_t> due_{kNone};  // steady-clock ticks; kNone: nothing due
    std::atomic<bool> alive_{true};
};

// Ids of windows found visible at a due repaint; it only grows.
struct SeenVisibleWindows {
    std::mutex mutex;
    std::vector<WindowId> ids;
};
SeenVisibleWindows& seen_visible_windows();  // process-wide

struct RepaintPass {
    std::vector<WindowId> redraw;                    // draw these now (their entries are gone)
    std::optional<RepaintClock::time_point> wake_at; // earliest entry left; none: wait for events
};

// One check of the due times (the shell's table, window id -> due time).
// A due window that is hidden after having been seen visible gets
// now + 250 ms and no redraw; any other due window is redrawn, its entry
// removed. A window that no longer exists is dropped without a redraw.
RepaintPass schedule_due_repaints(std::map<WindowId, RepaintClock::time_point>& due, RepaintClock::time_point now,
                                  const std::function<bool(WindowId)>& exists,
                                  const std::function<bool(WindowId)>& visible, SeenVisibleWindows& seen);

// Dispatches the thread's pending window events until the duration has
// passed, sleeping 10 ms between rounds; always at least one round.
void pump_messages_for(std::chrono::nanoseconds duration, const std::function<RepaintClock::time_point()>& now,
                       const std::function<void()>& dispatch,
                       const std::function<void(std::chrono::nanoseconds)>& sleep);

}  // namespace reelvane::ui
