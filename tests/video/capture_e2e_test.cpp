// Screen and window capture against a real X server (the harness's Xvfb) and
// the pattern test window: the pixels, size changes, the end of the source,
// the pacing by DAMAGE and the safety of held frames.

#include <gtest/gtest.h>

#include <cstring>

#include <fmt/format.h>

#include "support/harness.hpp"
#include "support/temp_dir.hpp"
#include "support/x_session_test.hpp"
#include "support/pattern.hpp"
#include "support/pattern_client.hpp"
#include "video/capture.hpp"
#include "video/monitors.hpp"

namespace reelvane::video {
namespace {

using namespace std::chrono_literals;
using test::Pattern;
using test::Rgb;

Rgb pixel_at(const CapturedFrame& f, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = f.pixels + std::size_t{y} * f.stride + std::size_t{x} * 4;
    return {p[2], p[1], p[0]};
}

// Pixels that differ from the pattern of a width × height window whose
// top-left lies at (ox, oy) of the frame; only its left `visible` columns
// are compared when given.
std::size_t mismatches(const CapturedFrame& f, std::uint32_t ox, std::uint32_t oy, Pattern pattern, std::uint32_t width,
                       std::uint32_t height, std::uint32_t visible = 0) {
    if (ox + width > f.width || oy + height > f.height) return std::size_t{width} * height;
    std::size_t bad = 0;
    const std::uint32_t columns = visible == 0 ? width : visible;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < columns; ++x)
            if (pixel_at(f, ox + x, oy + y) != test::pattern_pixel(pattern, width, height, x, y)) ++bad;
    return bad;
}

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
    return n;
}

class XvfbCapture : public test::XSessionTest {
protected:
    test::PatternClient window(const std::vector<std::string>& args) {
        auto client = test::start_pattern_window(*session_, args);
        EXPECT_TRUE(client.has_value()) << client.error();
        return client ? std::move(*client) : test::PatternClient{};
    }

    std::uint32_t screen_handle() {
        const auto monitors = enumerate_monitors();
        EXPECT_EQ(monitors.size(), 1u);
        return monitors.empty() ? 0 : monitors.front().handle;
    }

    // Takes frames until one satisfies pred; the last frame seen otherwise.
    template <class Pred>
    std::optional<CapturedFrame> frame_where(Capture& capture, Pred pred, std::chrono::milliseconds timeout = 10s) {
        std::optional<CapturedFrame> last;
        test::wait_until(
            [&] {
                last = capture.next_frame(log_);
                return last && pred(*last);
            },
            timeout);
        return last;
    }
};

TEST_F(XvfbCapture, WindowAndMonitorGiveThePatternPixelByPixel) {
    auto target = window({"--size", "320x240", "--pos", "100,50", "--pattern", "asymmetric"});
    // A window over the target's right half: the window capture still sees
    // the whole target, the monitor capture sees the cover.
    auto cover = window({"--size", "100x240", "--pos", "320,50", "--color", "FF00FF"});
    ASSERT_NE(target.window, 0u);
    ASSERT_NE(cover.window, 0u);
    // The pointer over the target: no cursor may show in either picture.
    xdotool({"mousemove", "150", "100"});

    auto by_window = start_window_capture(target.window, log_);
    ASSERT_TRUE(by_window.has_value()) << by_window.error();
    const auto w = frame_where(**by_window, [](const CapturedFrame& f) {
        return mismatches(f, 0, 0, Pattern::asymmetric, 320, 240) == 0;
    });
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->width, 320u);
    EXPECT_EQ(w->height, 240u);
    EXPECT_GE(w->stride, 320u * 4);
    EXPECT_EQ(mismatches(*w, 0, 0, Pattern::asymmetric, 320, 240), 0u);

    auto by_monitor = start_monitor_capture(screen_handle(), log_);
    ASSERT_TRUE(by_monitor.has_value()) << by_monitor.error();
    const auto m = frame_where(**by_monitor, [](const CapturedFrame& f) {
        return mismatches(f, 100, 50, Pattern::asymmetric, 320, 240, 220) == 0;
    });
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->width, 1920u);
    EXPECT_EQ(m->height, 1080u);
    EXPECT_EQ(mismatches(*m, 100, 50, Pattern::asymmetric, 320, 240, 220), 0u);  // the uncovered left part
    EXPECT_EQ(pixel_at(*m, 350, 100), (Rgb{0xFF, 0x00, 0xFF}));                 // the cover

    const auto log = test::read_text(log_);
    EXPECT_EQ(count_of(log, "[eigen] Aufnahme: Aufnahme gestartet, Quelle 320×240\n"), 1u) << log;
    EXPECT_EQ(count_of(log, "[eigen] Aufnahme: Aufnahme gestartet, Quelle 1920×1080\n"), 1u) << log;
}

TEST_F(XvfbCapture, ResizingTheWindowLogsOneLinePerChangeAndKeepsDelivering) {
    auto target = window({"--size", "320x240", "--pattern", "asymmetric"});
    auto capture = start_window_capture(target.window, log_);
    ASSERT_TRUE(capture.has_value()) << capture.error();

    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{400, 300}, {200, 150}, {640, 360}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(fmt::format("{}x{}", w, h));
        xdotool({"windowsize", std::to_string(target.window), std::to_string(w), std::to_string(h)});
        const auto f = frame_where(**capture, [&](const CapturedFrame& f) {
            return f.width == w && f.height == h && mismatches(f, 0, 0, Pattern::asymmetric, w, h) == 0;
        });
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->width, w);
        EXPECT_EQ(f->height, h);
        EXPECT_EQ(mismatches(*f, 0, 0, Pattern::asymmetric, w, h), 0u);
    }
    const auto log = test::read_text(log_);
    EXPECT_EQ(count_of(log, "Aufnahme: Auflösung"), 3u) << log;
    EXPECT_EQ(count_of(log, "[eigen] Aufnahme: Auflösung 320×240 -> 400×300\n"), 1u) << log;
    EXPECT_EQ(count_of(log, "[eigen] Aufnahme: Auflösung 400×300 -> 200×150\n"), 1u) << log;
    EXPECT_EQ(count_of(log, "[eigen] Aufnahme: Auflösung 200×150 -> 640×360\n"), 1u) << log;
    EXPECT_FALSE((*capture)->closed());
}

TEST_F(XvfbCapture, ClosedWhenTheWindowIsDestroyedOrUnmapped) {
    const struct {
        const char* name;
        bool kill;
    } cases[] = {{"client ends", true}, {"window unmapped", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = window({"--size", "200x100"});
        auto capture = start_window_capture(target.window, log_);
        ASSERT_TRUE(capture.has_value()) << capture.error();
        ASSERT_TRUE(frame_where(**capture, [](const CapturedFrame&) { return true; }).has_value());
        EXPECT_FALSE((*capture)->closed());
        if (c.kill)
            target.process.stop(2000ms);
        else
            xdotool({"windowunmap", std::to_string(target.window)});
        EXPECT_TRUE(test::wait_until([&] { return (*capture)->closed(); }, 10s));
        // The newest picture stays available after the end.
        EXPECT_TRUE((*capture)->next_frame(log_).has_value());
    }
}

TEST_F(XvfbCapture, AStaticScreenCountsNoNewFramesAChangingOneDoes) {
    auto still = window({"--size", "320x240", "--pos", "0,0"});
    auto monitor = start_monitor_capture(screen_handle(), log_);
    auto own = start_window_capture(still.window, log_);
    ASSERT_TRUE(monitor.has_value()) << monitor.error();
    ASSERT_TRUE(own.has_value()) << own.error();
    for (Capture* c : {monitor->get(), own->get()})
        ASSERT_TRUE(test::wait_until([&] { return c->frames_arrived() >= 1; }, 10s));

    // Let the start settle, then nothing may arrive while nothing changes.
    std::this_thread::sleep_for(300ms);
    const auto monitor_before = (*monitor)->frames_arrived();
    const auto window_before = (*own)->frames_arrived();
    const auto first = (*monitor)->next_frame(log_);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ((*monitor)->frames_arrived(), monitor_before);
    EXPECT_EQ((*own)->frames_arrived(), window_before);
    // Taking again without an arrival gives the same picture.
    const auto again = (*monitor)->next_frame(log_);
    ASSERT_TRUE(first && again);
    EXPECT_EQ(again->sequence, first->sequence);
    EXPECT_EQ(again->pixels, first->pixels);

    // A moving pattern elsewhere on the screen is new frames for the monitor
    // but not for the still window.
    auto moving = window({"--size", "200x100", "--pos", "800,600", "--pattern", "moving", "--fps", "30"});
    EXPECT_TRUE(test::wait_until([&] { return (*monitor)->frames_arrived() >= monitor_before + 10; }, 15s));
    EXPECT_EQ((*own)->frames_arrived(), window_before);
}

TEST_F(XvfbCapture, AHeldFrameIsNeverOverwritten) {
    auto moving = window({"--size", "256x64", "--pattern", "moving", "--fps", "60"});
    auto capture = start_window_capture(moving.window, log_);
    ASSERT_TRUE(capture.has_value()) << capture.error();
    auto held = frame_where(**capture, [](const CapturedFrame&) { return true; });
    ASSERT_TRUE(held.has_value());
    const std::vector<std::uint8_t> copy(held->pixels, held->pixels + std::size_t{held->stride} * held->height);

    // Hold a second, newer frame too: only the third buffer is free then,
    // and the capture must go on with it alone.
    auto second = frame_where(**capture, [&](const CapturedFrame& f) { return f.sequence > held->sequence; });
    ASSERT_TRUE(second && second->sequence > held->sequence);
    const auto arrived = (*capture)->frames_arrived();
    EXPECT_TRUE(test::wait_until([&] { return (*capture)->frames_arrived() >= arrived + 1; }, 10s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(std::memcmp(held->pixels, copy.data(), copy.size()), 0);

    // Released, the buffers come back into the rotation.
    held.reset();
    second.reset();
    const auto now = (*capture)->frames_arrived();
    EXPECT_TRUE(test::wait_until([&] { return (*capture)->frames_arrived() >= now + 20; }, 15s));
}

TEST_F(XvfbCapture, StartFailsWithATextForAMissingSource) {
    auto no_window = start_window_capture(0x3fffff0, log_);
    ASSERT_FALSE(no_window.has_value());
    EXPECT_NE(no_window.error().find("Fenster 0x3fffff0 nicht gefunden"), std::string::npos) << no_window.error();
    auto no_monitor = start_monitor_capture(0x7ffffff, log_);
    ASSERT_FALSE(no_monitor.has_value());
    EXPECT_NE(no_monitor.error().find("nicht gefunden"), std::string::npos) << no_monitor.error();
    EXPECT_EQ(count_of(test::read_text(log_), "Aufnahme gestartet"), 0u);
}

}  // namespace
}  // namespace reelvane::video
