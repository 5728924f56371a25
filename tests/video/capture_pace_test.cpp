// When the paced capture reads a picture of a change: never in the middle of
// a frame slot, where the picture would carry the slot's start as its time
// stamp, before the instant it shows.

#include <gtest/gtest.h>

#include "video/capture_internal.hpp"

namespace reelvane::video {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

TEST(CapturePace, AChangeIsReadAtTheFirstSlotStartThatIsNotBeforeIt) {
    const Clock::time_point origin = Clock::time_point{} + std::chrono::hours(1);
    const Pace pace{origin, 60};
    const auto at = [&](std::int64_t us) { return origin + microseconds(us); };
    const struct {
        const char* name;
        Clock::time_point now;
        Clock::time_point next_grab;
        Clock::time_point expected;
    } cases[] = {
        {"mid-slot: the next slot's start", at(20'000), at(0), slot_begin(pace, 2)},
        {"a hair after a slot's start: the next one", at(16'668), at(0), slot_begin(pace, 2)},
        {"exactly on a slot's start: at once", slot_begin(pace, 3), at(0), slot_begin(pace, 3)},
        {"the read after the last one is later still", at(20'000), slot_begin(pace, 4), slot_begin(pace, 4)},
        {"before the recording's first slot: its start", origin - microseconds(5'000), origin - microseconds(9'000), origin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_after_change(pace, c.now, c.next_grab);
        EXPECT_EQ(read, c.expected);
        // What matters: the picture read then lies in a slot that began at or after the change.
        EXPECT_GE(slot_begin(pace, slot_at(pace, read)), std::min(c.now, read));
        EXPECT_GE(read, c.now < origin ? origin : c.now);
    }
}

}  // namespace
}  // namespace reelvane::video
