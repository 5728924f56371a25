#include "ui/state/repaint.hpp"

#include <algorithm>

namespace reelvane::ui {

using namespace std::chrono_literals;

namespace {

constexpr auto kHiddenRecheck = 250ms;
constexpr auto kPumpRound = 10ms;

std::int64_t ticks_of(RepaintClock::time_point t) { return t.time_since_epoch().count(); }
RepaintClock::time_point time_of(std::int64_t ticks) { return RepaintClock::time_point(RepaintClock::duration(ticks)); }

}  // namespace

RepaintHandle::RepaintHandle(std::function<void()> wake, std::function<RepaintClock::time_point()> now)
    : wake_(std::move(wake)), now_(std::move(now)) {}

void RepaintHandle::move_earlier(std::int64_t ticks) {
    std::int64_t current = due_.load();
    while (ticks < current && !due_.compare_exchange_weak(current, ticks)) {
    }
}

void RepaintHandle::request_repaint() {
    if (!alive_.load()) return;
    move_earlier(ticks_of(now_()));
    if (wake_) wake_();
}

void RepaintHandle::request_repaint_after(std::chrono::nanoseconds d) {
    if (!alive_.load()) return;
    move_earlier(ticks_of(now_() + std::chrono::duration_cast<RepaintClock::duration>(d)));
}

std::optional<RepaintClock::time_point> RepaintHandle::due() const {
    const std::int64_t t = due_.load();
    if (t == kNone) return std::nullopt;
    return time_of(t);
}

bool RepaintHandle::replace_due(std::optional<RepaintClock::time_point> seen,
                                std::optional<RepaintClock::time_point> next) {
    std::int64_t expected = seen ? ticks_of(*seen) : kNone;
    return due_.compare_exchange_strong(expected, next ? ticks_of(*next) : kNone);
}

void RepaintHandle::close() { alive_.store(false); }

SeenVisibleWindows& seen_visible_windows() {
    static auto* seen = new SeenVisibleWindows();
    return *seen;
}

RepaintPass schedule_due_repaints(std::map<WindowId, RepaintClock::time_point>& due, RepaintClock::time_point now,
                                  const std::function<bool(WindowId)>& exists,
                                  const std::function<bool(WindowId)>& visible, SeenVisibleWindows& seen) {
    RepaintPass pass;
    for (auto it = due.begin(); it != due.end();) {
        const WindowId id = it->first;
        if (now < it->second) {
            ++it;
            continue;
        }
        const bool window_exists = exists(id);
        if (window_exists) {
            std::lock_guard lock(seen.mutex);
            const bool known = std::find(seen.ids.begin(), seen.ids.end(), id) != seen.ids.end();
            if (visible(id)) {
                if (!known) seen.ids.push_back(id);
            } else if (known) {
                it->second = now + kHiddenRecheck;
                ++it;
                continue;
            }
        }
        if (window_exists) pass.redraw.push_back(id);
        it = due.erase(it);
    }
    for (const auto& [id, when] : due)
        if (!pass.wake_at || when < *pass.wake_at) pass.wake_at = when;
    return pass;
}

void pump_messages_for(std::chrono::nanoseconds duration, const std::function<RepaintClock::time_point()>& now,
                       const std::function<void()>& dispatch,
                       const std::function<void(std::chrono::nanoseconds)>& sleep) {
    const auto deadline = now() + std::chrono::duration_cast<RepaintClock::duration>(duration);
    while (true) {
        if (dispatch) dispatch();
        if (now() >= deadline) return;
        sleep(kPumpRound);
    }
}

}  // namespace reelvane::ui
