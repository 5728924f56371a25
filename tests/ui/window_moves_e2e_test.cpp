// The custom title bar and border driven by xdotool: under a bare X server
// (no window manager) the program moves, resizes and maximises its window
// itself; under openbox the manager keeps the minimum size and maximises
// it; "x" without a tray icon never hides the window, and the program goes
// on.

#include <gtest/gtest.h>

#include <signal.h>

#include "support/harness.hpp"
#include "support/program_window.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::WindowGeometry;

class WindowMovesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto tools = test::require_programs({"xwininfo", "xprop", "xdotool"});
        ASSERT_TRUE(tools) << tools.error();
        auto started = test::TestSession::start({.x = true, .pulse = true});
        ASSERT_TRUE(started) << started.error();
        session = std::move(*started);
        test::write_text(session->settings_file(),
                         R"({"buffer_on": false, "start_minimized": false})");
    }

    void TearDown() override {
        for (auto* p : {&program, &wm})
            if (*p && (*p)->running()) {
                (*p)->signal(SIGKILL);
                (void)(*p)->wait_for(10s);
            }
    }

    void start_program() {
        auto p = session->spawn({REELVANE_EXE}, {});
        ASSERT_TRUE(p) << p.error();
        program = std::move(*p);
        id = test::wait_for_program_window(*session, 60s);
        ASSERT_FALSE(id.empty()) << "no window";
        ASSERT_TRUE(test::wait_until([&] { return test::window_map_state(*session, id) == "IsViewable"; }, 30s, 50ms));
        // The first frames are slow under llvmpipe; let the window settle.
        std::this_thread::sleep_for(1s);
    }

    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        auto r = session->run(args, 30s);
        ASSERT_TRUE(r) << r.error();
        ASSERT_EQ(r->exit_code, 0) << r->err;
    }

    WindowGeometry geometry() {
        const auto g = test::window_geometry(*session, id);
        EXPECT_TRUE(g);
        return g.value_or(WindowGeometry{});
    }

    // Waits until the window has the geometry; returns the last one seen.
    WindowGeometry wait_geometry(const WindowGeometry& want) {
        WindowGeometry seen;
        test::wait_until(
            [&] {
                seen = geometry();
                return seen == want;
            },
            15s, 100ms);
        return seen;
    }

    // Press at (x, y) on the screen, move by (dx, dy) in steps, release.
    void drag(int x, int y, int dx, int dy) {
        xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
        xdotool({"sleep", "0.3", "mousedown", "1", "sleep", "0.3"});
        for (int step = 1; step <= 4; ++step)
            xdotool({"mousemove", std::to_string(x + dx * step / 4), std::to_string(y + dy * step / 4), "sleep", "0.15"});
        xdotool({"sleep", "0.3", "mouseup", "1", "sleep", "0.3"});
    }

    void double_click(int x, int y) {
        xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
        xdotool({"sleep", "0.5", "click", "--repeat", "2", "--delay", "120", "1", "sleep", "0.3"});
        // Away from the bar, so the next double click starts afresh.
        xdotool({"mousemove", "5", "500", "sleep", "0.5"});
    }

    std::unique_ptr<test::TestSession> session;
    std::optional<platform::ChildProcess> program;
    std::optional<platform::ChildProcess> wm;
    std::string id;
};

TEST_F(WindowMovesTest, WithoutWindowManagerTheProgramMovesResizesAndMaximisesItself) {
    ASSERT_NO_FATAL_FAILURE(start_program());
    const WindowGeometry start = geometry();
    ASSERT_EQ(start, (WindowGeometry{320, 140, 1280, 800}));

    drag(start.x + 400, start.y + 20, 200, 50);
    const WindowGeometry moved{520, 190, 1280, 800};
    EXPECT_EQ(wait_geometry(moved), moved) << "moved by the drag";

    drag(moved.x + 1276, moved.y + 796, 100, 50);
    const WindowGeometry grown{520, 190, 1380, 850};  // the pointer stays on the 1920 x 1080 screen
    EXPECT_EQ(wait_geometry(grown), grown) << "the corner drag resizes";

    drag(grown.x + grown.width - 4, grown.y + grown.height - 4, -600, -400);
    const WindowGeometry smallest{520, 190, 960, 620};
    EXPECT_EQ(wait_geometry(smallest), smallest) << "never below 960 x 620";

    double_click(smallest.x + 300, smallest.y + 20);
    const WindowGeometry work_area{0, 0, 1920, 1080};
    EXPECT_EQ(wait_geometry(work_area), work_area) << "maximised onto the screen";
    double_click(300, 20);
    EXPECT_EQ(wait_geometry(smallest), smallest) << "and back";

    // "x" with no tray icon to come back from: the window asks to be
    // minimised, which no manager carries out here; it is never hidden.
    const WindowGeometry g = geometry();
    xdotool({"mousemove", "--sync", std::to_string(g.x + g.width - 23), std::to_string(g.y + 23)});
    xdotool({"sleep", "0.4", "click", "1"});
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(test::window_map_state(*session, id), "IsViewable");
    EXPECT_TRUE(program->running());
}

TEST_F(WindowMovesTest, UnderOpenboxTheManagerKeepsTheMinimumAndMaximises) {
    auto started = session->start_openbox();
    ASSERT_TRUE(started) << started.error();
    wm = std::move(*started);

    ASSERT_NO_FATAL_FAILURE(start_program());
    // The manager keeps the window's size limits: a smaller size asked for
    // by another client ends at 960 x 620.
    xdotool({"windowsize", id, "600", "400"});
    std::this_thread::sleep_for(500ms);
    const WindowGeometry small = geometry();
    EXPECT_EQ(small.width, 960);
    EXPECT_EQ(small.height, 620);

    const WindowGeometry g = geometry();
    double_click(g.x + 300, g.y + 20);
    std::string state;
    EXPECT_TRUE(test::wait_until(
        [&] {
            state = test::window_property(*session, id, "_NET_WM_STATE");
            return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
                   state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
        },
        45s, 100ms))
        << state;
}

}  // namespace
}  // namespace reelvane
