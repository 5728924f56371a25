// The monitor list of real X servers: Xvfb's single screen, and two RandR
// outputs of Xorg's dummy driver arranged with xrandr. Capture follows the
// monitor it was started on.

#include <gtest/gtest.h>

#include "support/harness.hpp"
#include "support/pattern.hpp"
#include "support/pattern_client.hpp"
#include "support/temp_dir.hpp"
#include "support/x_session_test.hpp"
#include "video/capture.hpp"
#include "video/monitors.hpp"

namespace reelvane::video {
namespace {

using namespace std::chrono_literals;

using XvfbMonitors = test::XSessionTest;

TEST_F(XvfbMonitors, TheListHasTheScreen) {
    const auto monitors = enumerate_monitors();
    ASSERT_EQ(monitors.size(), 1u);
    const auto& m = monitors.front();
    EXPECT_EQ(m.device_name, "screen");
    EXPECT_EQ(m.width, 1920u);
    EXPECT_EQ(m.height, 1080u);
    EXPECT_EQ(m.left, 0);
    EXPECT_EQ(m.top, 0);
    EXPECT_NE(m.handle, 0u);
    EXPECT_EQ(monitor_label(0, m), m.primary ? "Monitor 1 · 1920×1080 (Hauptmonitor)" : "Monitor 1 · 1920×1080");
    // Xvfb's mode has no timings and no preferred mode.
    EXPECT_EQ(monitor_refresh_rate(""), 60u);
    EXPECT_EQ(monitor_size("screen"), (PixelSize{1920, 1080}));
    EXPECT_EQ(find_monitor("")->device_name, "screen");
}

TEST(NoXServer, NoMonitorsAndTheFallbacks) {
    ::setenv("DISPLAY", ":9999", 1);  // nobody listens there
    EXPECT_TRUE(enumerate_monitors().empty());
    EXPECT_EQ(monitor_size(""), (PixelSize{1920, 1080}));
    EXPECT_EQ(monitor_refresh_rate(""), 60u);
    EXPECT_FALSE(monitor_native_size_even("").has_value());
}

class DummyTwoMonitors : public test::XSessionTest {
protected:
    void SetUp() override {
        start_session({.x = true, .pulse = false, .xorg_dummy = true});
        if (HasFatalFailure()) return;
        // DUMMY1 to the left of DUMMY0, DUMMY0 primary; DUMMY1 runs at 59.94 Hz.
        xrandr({"--fb", "3840x1080"});
        xrandr({"--newmode", "1920x1080_59.94", "148.35", "1920", "2008", "2052", "2200", "1080", "1084", "1089", "1125",
                "+hsync", "+vsync"});
        xrandr({"--addmode", "DUMMY1", "1920x1080_59.94"});
        xrandr({"--output", "DUMMY1", "--mode", "1920x1080_59.94", "--pos", "0x0"});
        xrandr({"--output", "DUMMY0", "--pos", "1920x0", "--primary"});
    }
};

TEST_F(DummyTwoMonitors, ThePrimaryIsListedFirstThoughTheOtherLiesToItsLeft) {
    const auto monitors = enumerate_monitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].device_name, "DUMMY0");
    EXPECT_TRUE(monitors[0].primary);
    EXPECT_EQ(monitors[0].left, 1920);
    EXPECT_EQ(monitors[1].device_name, "DUMMY1");
    EXPECT_FALSE(monitors[1].primary);
    EXPECT_EQ(monitors[1].left, 0);
    EXPECT_EQ(monitor_label(0, monitors[0]), "Monitor 1 · 1920×1080 (Hauptmonitor)");
    EXPECT_EQ(monitor_label(1, monitors[1]), "Monitor 2 · 1920×1080");

    // The rates come from the CRTCs' modes; 59.94 is shown as 60.
    EXPECT_EQ(monitor_refresh_rate("DUMMY0"), 60u);
    EXPECT_EQ(monitor_refresh_rate("DUMMY1"), 60u);
    // The dummy's own mode is its preferred one; DUMMY1's output has none.
    EXPECT_EQ(monitor_native_size_even("DUMMY0"), (PixelSize{1920, 1080}));
    EXPECT_EQ(find_monitor("")->device_name, "DUMMY0");
    EXPECT_EQ(find_monitor("DUMMY1")->left, 0);
}

TEST_F(DummyTwoMonitors, ACaptureSeesOnlyItsMonitorAndClosesWhenItGoesAway) {
    const auto right = find_monitor("DUMMY0");
    const auto left = find_monitor("DUMMY1");
    ASSERT_TRUE(right && left);
    auto window = test::start_pattern_window(*session_, {"--size", "320x240", "--pos", "2020,50", "--pattern", "asymmetric"});
    ASSERT_TRUE(window.has_value()) << window.error();

    auto right_capture = start_monitor_capture(right->handle, log_);
    auto left_capture = start_monitor_capture(left->handle, log_);
    ASSERT_TRUE(right_capture.has_value()) << right_capture.error();
    ASSERT_TRUE(left_capture.has_value()) << left_capture.error();

    // The window at x = 2020 of the screen is at x = 100 of the right monitor.
    std::optional<CapturedFrame> frame;
    ASSERT_TRUE(test::wait_until(
        [&] {
            frame = (*right_capture)->next_frame(log_);
            if (!frame) return false;
            for (std::uint32_t y = 0; y < 240; y += 7)
                for (std::uint32_t x = 0; x < 320; x += 5) {
                    const std::uint8_t* p = frame->pixels + std::size_t{50 + y} * frame->stride + std::size_t{100 + x} * 4;
                    if (test::Rgb{p[2], p[1], p[0]} != test::pattern_pixel(test::Pattern::asymmetric, 320, 240, x, y))
                        return false;
                }
            return true;
        },
        10s));
    EXPECT_EQ(frame->width, 1920u);

    // Motion on the right monitor is no new frame for the left one.
    ASSERT_TRUE(test::wait_until([&] { return (*left_capture)->frames_arrived() >= 1; }, 10s));
    std::this_thread::sleep_for(300ms);
    const auto left_before = (*left_capture)->frames_arrived();
    const auto right_before = (*right_capture)->frames_arrived();
    auto moving = test::start_pattern_window(*session_, {"--size", "200x100", "--pos", "2500,500", "--pattern", "moving"});
    ASSERT_TRUE(moving.has_value()) << moving.error();
    EXPECT_TRUE(test::wait_until([&] { return (*right_capture)->frames_arrived() >= right_before + 10; }, 15s));
    EXPECT_EQ((*left_capture)->frames_arrived(), left_before);

    // A new mode resizes the picture of the running capture.
    xrandr({"--output", "DUMMY0", "--mode", "1280x1024"});
    EXPECT_TRUE(test::wait_until(
        [&] {
            frame = (*right_capture)->next_frame(log_);
            return frame && frame->width == 1280 && frame->height == 1024;
        },
        10s));
    const auto log = test::read_text(log_);
    EXPECT_NE(log.find("[eigen] Aufnahme: Auflösung 1920×1080 -> 1280×1024\n"), std::string::npos) << log;

    xrandr({"--output", "DUMMY1", "--off"});
    EXPECT_TRUE(test::wait_until([&] { return (*left_capture)->closed(); }, 10s));
    EXPECT_FALSE((*right_capture)->closed());
}

}  // namespace
}  // namespace reelvane::video
