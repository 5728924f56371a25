// Decoding of XInput2 raw events: which packed value belongs to which axis,
// and which buttons are wheel notches.

#include <gtest/gtest.h>

#include <vector>

#include "video/raw_mouse.hpp"

namespace reelvane::video {
namespace {

// Values are packed with no gaps for clear bits, so a value's index is the number of set bits
// below its own: with mask 0b10, y is values[0], not values[1].
TEST(RawMotion, ValuesBelongToTheSetBitsInOrder) {
    using XY = std::pair<double, double>;
    // An axis whose bit is clear reads as 0, while nullopt means neither x nor y could be read,
    // including when the mask promises values that the list lacks.
    const struct {
        const char* name;
        std::vector<std::uint32_t> mask;
        std::vector<double> values;
        std::optional<XY> want;
    } cases[] = {
        {"x and y", {0b11}, {10, 5}, XY{10, 5}},
        {"y only: the first value is y", {0b10}, {-4}, XY{0, -4}},
        {"x only", {0b01}, {7}, XY{7, 0}},
        {"scroll valuator 3 with x: only x moves", {0b1001}, {3, 120}, XY{3, 0}},
        {"only a scroll valuator", {0b1000}, {120}, std::nullopt},
        {"empty mask", {0}, {}, std::nullopt},
        {"mask without values (short event)", {0b11}, {}, std::nullopt},
        {"second mask word ignored for x/y", {0b10, 0xFFFFFFFF}, {2, 9, 9}, XY{0, 2}},
    };
    // The trace adds the row's name to a failure, since the rows share one assertion.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(raw_motion_xy(c.mask, c.values), c.want);
    }
}

// Opposite signs let notches be summed, so one click each way cancels to 0; other buttons must add
// nothing.
TEST(RawMotion, WheelNotchesAreButtonsFourAndFive) {
    EXPECT_EQ(wheel_notch(4), 1);
    EXPECT_EQ(wheel_notch(5), -1);
    for (std::uint32_t other : {1u, 2u, 3u, 6u, 7u, 8u}) EXPECT_EQ(wheel_notch(other), 0) << other;
}

}  // namespace
}  // namespace reelvane::video
