// When the paced capture reads a picture of a change: at a slot's start, where
// the picture's time stamp does not lie before the instant it shows; and a
// source that changes at the slots' starts in the slots' middle, so that a
// change a little early or late still gets its own slot.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "video/capture_internal.hpp"
#include "video/read_phase.hpp"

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
        const auto read = read_after_change(pace, std::chrono::nanoseconds(0), c.now, c.next_grab);
        EXPECT_EQ(read, c.expected);
        // What matters: the picture read then lies in a slot that began at or after the change.
        EXPECT_GE(slot_begin(pace, slot_at(pace, read)), std::min(c.now, read));
        EXPECT_GE(read, c.now < origin ? origin : c.now);
    }
}

TEST(CapturePace, AChangeIsReadAtTheNextReadPointHalfASlotIn) {
    const Clock::time_point origin = Clock::time_point{} + std::chrono::hours(1);
    const Pace pace{origin, 60};
    const std::chrono::nanoseconds half(8'333'333);  // half a slot at 60
    const auto at = [&](std::int64_t us) { return origin + microseconds(us); };
    const auto point = [&](std::int64_t k) { return slot_begin(pace, k) + half; };
    EXPECT_EQ(read_after_change(pace, half, at(100), at(0)), point(0)) << "before the first read point";
    EXPECT_EQ(read_after_change(pace, half, at(17'000), at(0)), point(1)) << "early in slot 1: its middle";
    EXPECT_EQ(read_after_change(pace, half, at(26'000), at(0)), point(2)) << "late in slot 1: the middle of slot 2";
    EXPECT_EQ(read_after_change(pace, half, point(3), at(0)), point(3)) << "on a read point: at once";
    EXPECT_EQ(slot_at(pace, point(3)), 3) << "a picture read in a slot's middle lies in that slot";
    // When the read point moves, the slot just read is not read again.
    EXPECT_EQ(read_after_read(pace, half, slot_begin(pace, 4) + microseconds(300)), point(5));
    EXPECT_EQ(read_after_read(pace, std::chrono::nanoseconds(0), point(4) + microseconds(300)), slot_begin(pace, 5));
}

// The position of a source's changes in the slot, in slots (0.25 is a
// quarter of a slot after its start).
std::chrono::nanoseconds into_slot(double slots, unsigned fps) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(slots * 1e9 / fps));
}

// The read point in slots after the slot's start, and its distance to a
// point of the slot.
double read_point(const ReadPhase& phase) { return static_cast<double>(phase.offset().count()) * 60 / 1e9; }
double apart(double a, double b) {
    const double d = std::abs(std::fmod(a - b + 2.0, 1.0));
    return std::min(d, 1.0 - d);
}

TEST(ReadPhaseOfASource, ASteadySourceIsReadHalfASlotFromItsChangesAnyOtherAtTheStart) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-0.12, 0.12), anywhere(0.0, 1.0);
    const struct {
        const char* name;
        double steady_at;                    // where a steady source changes; < 0 for none
        std::function<double(int)> change;  // the n-th change's position in its slot
    } cases[] = {
        {"steady just after the start", 0.02, [&](int) { return 0.02 + jitter(random) / 3; }},
        {"steady just before the start", 0.97, [&](int) { return 0.97 + jitter(random) / 3; }},
        {"steady and jittery around the start", 0.0, [&](int) { return jitter(random); }},
        {"steady a quarter in", 0.25, [&](int) { return 0.25 + jitter(random) / 3; }},
        {"steady in the middle", 0.5, [&](int) { return 0.5 + jitter(random); }},
        {"twice a slot (a faster source)", -1, [&](int n) { return n % 2 ? 0.55 : 0.05; }},
        {"at no steady rate", -1, [&](int) { return anywhere(random); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadPhase phase(60);
        for (int n = 0; n < 400; ++n) phase.note_change(into_slot(c.change(n), 60));
        if (c.steady_at < 0) {
            EXPECT_EQ(phase.offset(), std::chrono::nanoseconds(0));
        } else {
            EXPECT_GT(apart(read_point(phase), c.steady_at), 0.35) << "read at " << read_point(phase);
            EXPECT_LE(read_point(phase), 0.75) << "a late read still lies in its slot";
        }
    }
}

TEST(ReadPhaseOfASource, TheReadPointFollowsADriftingSourceRoundTheSlot) {
    ReadPhase phase(60);
    // A 59.94 Hz source against 60 slots a second: its changes come a
    // thousandth of a slot later each time, round the whole slot and more.
    unsigned moves = 0;
    auto last = phase.offset();
    for (int n = 0; n < 1500; ++n) {
        const double position = std::fmod(0.3 + n * 0.001, 1.0);
        phase.note_change(into_slot(position, 60));
        if (phase.offset() != last) ++moves;
        last = phase.offset();
        if (n > 100) {
            EXPECT_GT(apart(read_point(phase), position), 0.25) << "change " << n << " at " << position << " read " << read_point(phase);
        }
    }
    EXPECT_LE(moves, 30u) << "in steps, not with every change";
}

TEST(ReadPhaseOfASource, ASourceWhereTwoReadPointsAreEquallyGoodDoesNotSwitchBetweenThem) {
    // At 3/8 of the slot the start and the latest read point lie equally far off.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> jitter(-0.02, 0.02);
    ReadPhase phase(60);
    unsigned moves = 0;
    auto last = phase.offset();
    for (int n = 0; n < 2000; ++n) {
        phase.note_change(into_slot(0.375 + jitter(random), 60));
        if (n > 40 && phase.offset() != last) ++moves;
        last = phase.offset();
    }
    EXPECT_EQ(moves, 0u);
    EXPECT_GT(apart(read_point(phase), 0.375), 0.3);
}

// The capture's reads of a steady source that changes once a slot, close to
// the slots' starts with a jitter of a tenth of a slot either way: reading at
// the starts loses pictures, two changes between two reads and none between
// the next; reading where ReadPhase says gives every change its own slot.
TEST(CapturePace, ASteadySourceNearTheSlotStartsGetsOnePicturePerSlot) {
    const Clock::time_point origin = Clock::time_point{} + std::chrono::hours(1);
    const Pace pace{origin, 60};
    const auto slot = std::chrono::nanoseconds(16'666'667);
    const auto pictures_of = [&](bool follow_phase) {
        std::mt19937 random(11);
        std::uniform_int_distribution<std::int64_t> jitter(-1'600'000, 1'600'000);
        ReadPhase phase(60);
        std::optional<Clock::time_point> next_read;  // the read a waiting change gets
        Clock::time_point next_grab = origin;
        std::int64_t slots_with_a_picture = 0, last_slot = -1;
        for (std::int64_t n = 1; n < 600; ++n) {
            const auto change = origin + n * slot + std::chrono::nanoseconds(jitter(random));
            const auto offset = follow_phase ? phase.offset() : std::chrono::nanoseconds(0);
            // The read of the change before this one, if it is due by now.
            if (next_read && *next_read <= change) {
                const std::int64_t s = slot_at(pace, *next_read);
                if (s != last_slot) ++slots_with_a_picture;
                last_slot = s;
                next_grab = read_after_read(pace, offset, *next_read);
                next_read.reset();
            }
            phase.note_change(change - slot_begin(pace, slot_at(pace, change)));
            if (!next_read) next_read = read_after_change(pace, offset, change, next_grab);
        }
        return slots_with_a_picture;
    };
    EXPECT_LT(pictures_of(false), 570) << "at the slots' starts a good part is lost";
    EXPECT_GE(pictures_of(true), 590) << "in the slots' middle all but the first few";
}

}  // namespace
}  // namespace reelvane::video
