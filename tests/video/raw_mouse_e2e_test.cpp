// Raw mouse input under Xvfb, driven by xdotool: relative motion is summed,
// absolute moves are not motion, buttons 4 and 5 are wheel notches.

#include <gtest/gtest.h>

#include "support/harness.hpp"
#include "video/raw_mouse.hpp"

namespace reelvane::video {
namespace {

using namespace std::chrono_literals;

TEST(XvfbRawMouse, RelativeMotionAndWheelNotchesAreSummedAbsoluteMovesAreNot) {
    ASSERT_TRUE(test::require_program("xdotool", "xdotool").has_value());
    auto s = test::TestSession::start({.x = true, .pulse = false});
    ASSERT_TRUE(s.has_value()) << s.error();
    auto& session = **s;
    session.apply_to_this_process();
    auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        auto r = session.run(args, 10s);
        ASSERT_TRUE(r.has_value()) << r.error();
        ASSERT_EQ(r->exit_code, 0) << r->err;
    };

    auto mouse = spawn_raw_mouse_thread(true);
    ASSERT_NE(mouse, nullptr);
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

    // Stopped, the thread lets go of its reference and ends by itself.
    stop_raw_mouse(*mouse);
    EXPECT_TRUE(test::wait_until([&] { return mouse.use_count() == 1; }, 10s));
}

TEST(XvfbRawMouse, AStopBeforeTheThreadListensStillEndsIt) {
    auto s = test::TestSession::start({.x = true, .pulse = false});
    ASSERT_TRUE(s.has_value()) << s.error();
    (*s)->apply_to_this_process();
    auto mouse = spawn_raw_mouse_thread(true);
    ASSERT_NE(mouse, nullptr);
    stop_raw_mouse(*mouse);
    EXPECT_TRUE(test::wait_until([&] { return mouse.use_count() == 1; }, 10s));
}

}  // namespace
}  // namespace reelvane::video
