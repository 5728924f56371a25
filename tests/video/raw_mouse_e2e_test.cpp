// Raw mouse input under Xvfb, driven by xdotool: relative motion is summed,
// absolute moves are not motion, buttons 4 and 5 are wheel notches.

#include <gtest/gtest.h>

#include "support/harness.hpp"
#include "support/x_session_test.hpp"
#include "video/raw_mouse.hpp"

namespace reelvane::video {
namespace {

using namespace std::chrono_literals;

using XvfbRawMouse = test::XSessionTest;

TEST_F(XvfbRawMouse, RelativeMotionAndWheelNotchesAreSummedAbsoluteMovesAreNot) {
    auto thread = spawn_raw_mouse_thread(true);
    ASSERT_NE(thread, nullptr);
    const std::shared_ptr<RawMouse> mouse = thread->mouse();
    ASSERT_TRUE(test::wait_until([&] { return mouse->thread_id.load() != 0; }, 10s));

    xdotool({"mousemove_relative", "10", "5"});
    ASSERT_TRUE(test::wait_until([&] { return mouse->dx.load() == 10 && mouse->dy.load() == 5; }, 10s))
        << mouse->dx.load() << "," << mouse->dy.load();
    EXPECT_EQ(take_raw_mouse(*mouse), (MouseMotion{10, 5, 0}));

    // Events arrive in order: once the click's notch is in, the absolute
    // move before it has been seen too.
    xdotool({"mousemove", "300", "200"});
    xdotool({"click", "4"});
    ASSERT_TRUE(test::wait_until([&] { return mouse->wheel.load() != 0; }, 10s));
    EXPECT_EQ(take_raw_mouse(*mouse), (MouseMotion{0, 0, 1}));

    xdotool({"click", "5"});
    xdotool({"mousemove_relative", "--", "-3", "-4"});
    ASSERT_TRUE(test::wait_until([&] { return mouse->dy.load() != 0; }, 10s));
    EXPECT_EQ(take_raw_mouse(*mouse), (MouseMotion{-3, -4, -1}));

    // Dropping the handle stops and joins the thread, which lets go of its reference.
    thread.reset();
    EXPECT_EQ(mouse.use_count(), 1);
}

TEST_F(XvfbRawMouse, ADropBeforeTheThreadListensStillEndsIt) {
    auto thread = spawn_raw_mouse_thread(true);
    ASSERT_NE(thread, nullptr);
    const std::shared_ptr<RawMouse> mouse = thread->mouse();
    thread.reset();  // returns: the stop reached the thread before it polled
    EXPECT_EQ(mouse.use_count(), 1);
}

}  // namespace
}  // namespace reelvane::video
