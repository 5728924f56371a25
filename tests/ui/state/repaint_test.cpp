// The repaint rule: which due window is redrawn, the 250 ms deferral of a
// hidden window, the repaint handle other threads hold, and the pump.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ui/state/repaint.hpp"

namespace reelvane::ui {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// A fixed instant far from the clock's zero, so that due times before it, such as 300 ms earlier,
// stay positive.
const RepaintClock::time_point kT0{std::chrono::seconds(1000)};

// Each row is one window with id 7 and one pass at kT0.
TEST(ScheduleDueRepaints, OnePassByWindowState) {
    const struct {
        const char* name;
        bool seen_before;
        bool visible;
        bool exists;
        Ms due;  // relative to now
        bool want_redraw;
        std::optional<Ms> want_left;  // the entry left in the table, relative to now
        bool want_seen_after;
    } cases[] = {
        {"hidden before its first show still draws", false, false, true, 0ms, true, std::nullopt, false},
        {"visible draws and is remembered", false, true, true, -5ms, true, std::nullopt, true},
        {"hidden after being seen is put off 250 ms", true, false, true, 0ms, false, 250ms, true},
        {"shown again draws", true, true, true, -300ms, true, std::nullopt, true},
        {"not due yet waits", true, true, true, 40ms, false, 40ms, true},
        {"a window gone is dropped without drawing", true, false, false, 0ms, false, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SeenVisibleWindows seen;
        // Only this list tells the first row from the third: both windows are hidden and due, but
        // the one not yet in it is drawn and the other is put off.
        if (c.seen_before) seen.ids.push_back(7);
        std::map<WindowId, RepaintClock::time_point> due{{7, kT0 + c.due}};
        // The pass edits the table in place: the entry of a drawn or vanished window goes, and
        // that of a hidden one moves to now plus 250 ms.
        const auto pass = schedule_due_repaints(
            due, kT0, [&](WindowId) { return c.exists; }, [&](WindowId) { return c.visible; }, seen);
        EXPECT_EQ(pass.redraw, c.want_redraw ? std::vector<WindowId>{7} : std::vector<WindowId>{});
        if (c.want_left) {
            ASSERT_EQ(due.count(7), 1u);
            EXPECT_EQ(due.at(7), kT0 + *c.want_left);
            // With a single entry left, the wake-up time must be that entry, for example kT0 + 40
            // ms for the window not due yet.
            EXPECT_EQ(pass.wake_at, kT0 + *c.want_left);
        } else {
            EXPECT_TRUE(due.empty());
            EXPECT_FALSE(pass.wake_at);
        }
        // Comparing the whole list also catches a second 7, which a window seen before and drawn
        // again could add.
        EXPECT_EQ(seen.ids == std::vector<WindowId>{7}, c.want_seen_after);
    }
}

TEST(ScheduleDueRepaints, EachWindowByItsOwnState) {
    SeenVisibleWindows seen;
    seen.ids = {1};
    // Window 1 is hidden and already seen, so it moves to kT0 + 250 ms; window 2 is visible and
    // drawn; window 3 is not due for a second. The wake-up is the smaller of 250 ms and 1 s.
    std::map<WindowId, RepaintClock::time_point> due{{1, kT0}, {2, kT0}, {3, kT0 + 1s}};
    const auto pass = schedule_due_repaints(
        due, kT0, [](WindowId) { return true; }, [](WindowId id) { return id != 1; }, seen);
    EXPECT_EQ(pass.redraw, std::vector<WindowId>{2});
    EXPECT_EQ(due.size(), 2u);
    EXPECT_EQ(pass.wake_at, kT0 + 250ms) << "the earliest entry left";
    EXPECT_EQ(seen.ids, (std::vector<WindowId>{1, 2}));
}

// A fake loop over the real handle: the window is seen, hidden, spammed
// with requests, then shown again.
TEST(RepaintHandle, HiddenWindowDrawsNothingAndIsRecheckedEvery250ms) {
    RepaintClock::time_point now = kT0;
    std::atomic<int> wakes{0};
    RepaintHandle handle([&] { ++wakes; }, [&] { return now; });
    SeenVisibleWindows seen;
    bool visible = true;
    int frames = 0;
    std::vector<RepaintClock::time_point> rechecks;
    // One turn of the loop: nothing happens before the due time, then the pass runs on a table of
    // one entry and its outcome goes back into the handle. The due time read at the start is
    // handed to replace_due, which refuses if a request has changed it since.
    auto loop_pass = [&] {
        const auto due = handle.due();
        if (!due || now < *due) return;
        std::map<WindowId, RepaintClock::time_point> table{{1, *due}};
        const auto pass = schedule_due_repaints(
            table, now, [](WindowId) { return true; }, [&](WindowId) { return visible; }, seen);
        const auto left = table.find(1);
        handle.replace_due(due, left == table.end() ? std::nullopt : std::optional(left->second));
        if (!pass.redraw.empty()) ++frames;
        if (left != table.end()) rechecks.push_back(now);
    };

    handle.request_repaint();
    loop_pass();
    EXPECT_EQ(frames, 1);
    EXPECT_FALSE(handle.due());

    visible = false;
    for (int ms = 0; ms < 1000; ++ms) {  // a repaint request every millisecond
        now = kT0 + Ms(ms);
        // Each request pulls the due time back to now, and the pass that follows puts it off by
        // 250 ms again.
        handle.request_repaint();
        loop_pass();
    }
    EXPECT_EQ(frames, 1) << "no frame while hidden, however often it is asked for";
    rechecks.clear();
    for (int ms = 1000; ms < 2000; ++ms) {  // no more requests
        now = kT0 + Ms(ms);
        loop_pass();
    }
    EXPECT_EQ(frames, 1);
    // The last request came at 999 ms and was put off to 1249 ms. The checks therefore fall at
    // 1249, 1499, 1749 and 1999 ms, four of them before the loop ends.
    ASSERT_EQ(rechecks.size(), 4u);
    for (std::size_t i = 1; i < rechecks.size(); ++i) EXPECT_EQ(rechecks[i] - rechecks[i - 1], 250ms);

    visible = true;
    // The check at 1999 ms set the next one to 2249 ms, which is exactly where this step moves the
    // clock.
    now += 250ms;
    loop_pass();
    EXPECT_EQ(frames, 2) << "the next check after showing draws";
    // Hiding the window saves the drawing, not the wake-ups: requests still wake the loop.
    EXPECT_GE(wakes.load(), 1000);
}

TEST(RepaintHandle, EarlierRequestsWinAndClosedHandlesDoNothing) {
    RepaintClock::time_point now = kT0;
    int wakes = 0;
    RepaintHandle handle([&] { ++wakes; }, [&] { return now; });
    EXPECT_FALSE(handle.due());

    handle.request_repaint_after(500ms);
    // Later than the 500 ms already stored, so it changes nothing.
    handle.request_repaint_after(2s);
    EXPECT_EQ(handle.due(), kT0 + 500ms);
    EXPECT_EQ(wakes, 0) << "a frame's own later request does not wake the loop";
    handle.request_repaint();
    EXPECT_EQ(handle.due(), kT0);
    EXPECT_EQ(wakes, 1);

    // A request between reading the due time and replacing it wins.
    EXPECT_TRUE(handle.replace_due(kT0, kT0 + 250ms));
    // The stored time is now kT0 + 250 ms. The request 10 ms on replaces it, so the value read
    // here no longer matches and the replacement must be refused.
    const auto seen = handle.due();
    now += 10ms;
    handle.request_repaint();
    EXPECT_FALSE(handle.replace_due(seen, kT0 + 500ms));
    EXPECT_EQ(handle.due(), kT0 + 10ms);
    EXPECT_TRUE(handle.replace_due(kT0 + 10ms, std::nullopt));
    EXPECT_FALSE(handle.due());

    handle.close();
    handle.request_repaint();
    handle.request_repaint_after(1ms);
    EXPECT_FALSE(handle.due());
    // The two wakes are the immediate requests made before closing; the delayed ones added none.
    EXPECT_EQ(wakes, 2) << "no wake after the window has gone";
}

TEST(RepaintHandle, RequestsFromManyThreadsKeepTheEarliest) {
    std::atomic<int> wakes{0};
    // The clock stands at 0 throughout, so the outcome does not depend on how the threads
    // interleave.
    std::atomic<std::int64_t> clock{0};
    RepaintHandle handle([&] { ++wakes; },
                         [&] { return RepaintClock::time_point(RepaintClock::duration(clock.load())); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                handle.request_repaint_after(std::chrono::nanoseconds(1000 + t * 10 + i));
                // One immediate request among 2000 delayed ones. It sets the due time to 0, which
                // the delayed ones, at least 1000 ns away, must not push back, and it accounts for
                // the only wake.
                if (i == 250 && t == 2) handle.request_repaint();
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(handle.due(), RepaintClock::time_point(RepaintClock::duration(0)));
    EXPECT_EQ(wakes.load(), 1);
}

TEST(PumpMessagesFor, DispatchesUntilTheDeadline) {
    const struct {
        const char* name;
        Ms duration;
        Ms dispatch_cost;
        int want_dispatches;
        int want_sleeps;
    } cases[] = {
        {"zero: one pass, no sleep", 0ms, 0ms, 1, 0},
        {"150 ms of quiet: a pass every 10 ms", 150ms, 0ms, 16, 15},
        {"a slow pass past the deadline ends it", 150ms, 400ms, 1, 0},
        {"a steady flow still ends", 150ms, 60ms, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RepaintClock::time_point now = kT0;
        int dispatches = 0, sleeps = 0;
        // At 60 ms a dispatch, the passes end at 60, 130 and 200 ms with a 10 ms sleep after each
        // of the first two: three dispatches, two sleeps. With free dispatches they run at 0, 10
        // and so on up to 150 ms, which makes 16, the last one on the deadline itself.
        pump_messages_for(
            c.duration, [&] { return now; },
            [&] {
                ++dispatches;
                now += c.dispatch_cost;
            },
            [&](std::chrono::nanoseconds d) {
                ++sleeps;
                // Sleeping only moves the fake clock, so the test takes no real time; with free
                // dispatches nothing else would bring the deadline closer.
                now += std::chrono::duration_cast<RepaintClock::duration>(d);
            });
        EXPECT_EQ(dispatches, c.want_dispatches);
        EXPECT_EQ(sleeps, c.want_sleeps);
    }
}

}  // namespace
}  // namespace reelvane::ui
