// The on-screen notice on a real X server, measured from outside with
// xwininfo, xprop and xdotool.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "support/desktop_driver.hpp"
#include "support/dock_window.hpp"
#include "support/x_session_test.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;

// Checks a notice window only by what X tools report about it. CardInfo is one xwininfo reading;
// card() takes it, and wait_for_card and wait_until_gone poll card() until the window shows or
// vanishes. The SetUp methods reserve room with docks before they start the driver, so the struts
// are in place when the first notice is sent. The tests then send notice commands and compare the
// card's place with numbers that follow from an 18-pixel margin and a card of 290 by 50 pixels at
// scale 1.
struct CardInfo {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0, depth = 0;
    bool override_redirect = false;
    bool viewable = false;
};

// The text after "label" up to the end of its line, blanks trimmed.
std::string after(const std::string& text, const std::string& label) {
    const auto at = text.find(label);
    if (at == std::string::npos) return {};
    auto from = at + label.size();
    while (from < text.size() && text[from] == ' ') ++from;
    // On a last line without a newline, find gives npos; the count is then still huge and substr
    // cuts it to the end of the text.
    return text.substr(from, text.find('\n', from) - from);
}

int number_after(const std::string& text, const std::string& label) {
    const auto value = after(text, label);
    // -99999 stands for a missing label, so that it cannot pass for a real 0 or a slightly
    // negative coordinate.
    return value.empty() ? -99999 : std::atoi(value.c_str());
}

// One screen whose lowest 40 rows belong to a dock. The dock's twelve numbers are in
// _NET_WM_STRUT_PARTIAL order: widths for left, right, top and bottom, then a start and an end for
// each edge. Here that is 40 at the bottom, from x 0 to 1919, which leaves a work area down to y
// 1040.
class NoticeOnX : public test::XSessionTest {
protected:
    void SetUp() override {
        XSessionTest::SetUp();
        auto found = test::require_program("xwininfo");
        ASSERT_TRUE(found.has_value()) << found.error();
        // A 40-pixel panel along the bottom of the screen.
        auto dock = test::DockWindow::open(session_->display(), 0, 1040, 1920, 40, {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1919});
        ASSERT_TRUE(dock.has_value()) << dock.error();
        panel_.emplace(std::move(*dock));
        start_driver();
    }

    // A failed ASSERT returns only from this helper, but the fatal failure stays recorded and
    // gtest then skips the test body.
    void start_driver() {
        driver_.emplace(*session_, "notice");
        auto started = driver_->start({});
        ASSERT_TRUE(started.has_value()) << started.error();
    }

    std::optional<CardInfo> card() {
        auto r = session_->run({"xwininfo", "-name", "TarnwickOverlay"}, 10s);
        // xwininfo exits with an error when no window has the name, so an absent card is an
        // ordinary empty answer here and the pollers decide whether it is a failure.
        if (!r || r->exit_code != 0) return std::nullopt;
        CardInfo c;
        c.x = number_after(r->out, "Absolute upper-left X:");
        c.y = number_after(r->out, "Absolute upper-left Y:");
        c.width = number_after(r->out, "Width:");
        c.height = number_after(r->out, "Height:");
        c.depth = number_after(r->out, "Depth:");
        const auto id = after(r->out, "Window id:");
        // The window's name follows the id on the same line, so the id ends at the first blank.
        c.id = id.substr(0, id.find(' '));
        c.override_redirect = r->out.find("Override Redirect State: yes") != std::string::npos;
        c.viewable = r->out.find("Map State: IsViewable") != std::string::npos;
        return c;
    }

    CardInfo wait_for_card() {
        // Each poll overwrites this, so after a timeout the last reading is returned, or a zeroed
        // CardInfo if there was none. The failure is not fatal and the caller's checks still run.
        std::optional<CardInfo> c;
        // Mapped a moment after it was created.
        EXPECT_TRUE(test::wait_until([&] { return (c = card()) && c->viewable; }, 10s)) << "no notice window appeared";
        return c.value_or(CardInfo{});
    }

    // How long the card stayed after it was first seen; fails past the bound.
    std::chrono::milliseconds wait_until_gone() {
        // The clock starts with this call, so time the test spends between wait_for_card and here
        // is not counted.
        const auto seen = std::chrono::steady_clock::now();
        EXPECT_TRUE(test::wait_until([&] { return !card().has_value(); }, 10s)) << "the notice window never went away";
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - seen);
    }

    std::optional<test::DockWindow> panel_;
    std::optional<test::DesktopDriver> driver_;
};

TEST_F(NoticeOnX, CardSitsInTheChosenCornerOfTheWorkAreaAndGoesAway) {
    // Bottom left at scale 1: x is the margin of 18, and y is 1040 - 18 - 50 = 972, measured from
    // the dock's upper edge and not from the screen's.
    driver_->command({"notice", "bl", "0", "Clip gespeichert", "Desktop · 30 s"});
    const auto c = wait_for_card();
    EXPECT_EQ(c.x, 18);
    EXPECT_EQ(c.y, 972);
    EXPECT_EQ(c.width, 290);
    EXPECT_EQ(c.height, 50);
    EXPECT_EQ(c.depth, 32);
    EXPECT_TRUE(c.override_redirect);

    // Clicks go through: the pointer over the card is over the root window.
    xdotool({"mousemove", "100", "990"});
    auto where = session_->run({"xdotool", "getmouselocation", "--shell"}, 10s);
    ASSERT_TRUE(where.has_value());
    ASSERT_EQ(where->exit_code, 0) << where->err << where->out;
    const auto under = after(where->out, "WINDOW=");
    ASSERT_FALSE(under.empty()) << where->out;
    // xdotool prints the id in decimal and xwininfo in hex, so compared as text they would differ
    // even for the same window. The point 100,990 lies inside the card, which covers x 18 to 307
    // and y 972 to 1021.
    EXPECT_NE(std::stoul(under), std::stoul(c.id, nullptr, 16));

    const auto stayed = wait_until_gone();
    std::printf("notice seen for %lld ms (fade ends 2700 ms after it was taken)\n", static_cast<long long>(stayed.count()));
}

// 144 dpi over the usual 96 gives 1.5, so the card is 435 by 75 with a margin of 27, and x is
// (1920 - 435) / 2 = 742.5, cut to 742. The driver has been running since SetUp, so the new value
// has to reach a process started before it was set.
TEST_F(NoticeOnX, ScaleFollowsTheDesktopDpi) {
    test::write_text(session_->root() / "resources", "Xft.dpi: 144\n");
    run_ok("xrdb", {"-merge", (session_->root() / "resources").string()});
    driver_->command({"notice", "tc", "2", "Replay-Puffer an", "Reelvane nimmt wieder im Hintergrund auf"});
    const auto c = wait_for_card();
    EXPECT_EQ(c.width, 435);
    EXPECT_EQ(c.height, 75);
    EXPECT_EQ(c.x, 742);
    EXPECT_EQ(c.y, 27);
}

TEST_F(NoticeOnX, ANewerNoticeReplacesTheShownOne) {
    driver_->command({"notice", "tl", "1", "Clip nicht gespeichert", "Der Replay-Puffer läuft gerade nicht."});
    const auto first = wait_for_card();
    EXPECT_EQ(first.x, 18);
    driver_->command({"notice", "br", "0", "Clip gespeichert", ""});
    std::optional<CardInfo> second;
    // The old card answers to the same name, so the wait goes on until x is 1920 - 18 - 290 =
    // 1612.
    ASSERT_TRUE(test::wait_until([&] { return (second = card()) && second->x == 1612; }, 10s));
    EXPECT_EQ(second->y, 972);
    // Never two cards at once.
    auto tree = session_->run({"xwininfo", "-root", "-tree"}, 10s);
    ASSERT_TRUE(tree.has_value());
    std::size_t cards = 0;
    for (auto at = tree->out.find("TarnwickOverlay"); at != std::string::npos; at = tree->out.find("TarnwickOverlay", at + 1))
        ++cards;
    EXPECT_LE(cards, 2u);  // the name and the class of one window
    wait_until_gone();
}

// Two monitors of Xorg's dummy driver: DUMMY1 on the left, the primary
// DUMMY0 on the right, each with a dock of its own. The card belongs on the
// primary monitor, inside what its own dock leaves free.
class NoticeOnTwoMonitors : public NoticeOnX {
protected:
    // Replaces the parent's SetUp without calling it, since the session and docks differ. The
    // check after start_session is needed because a fatal failure in there does not leave this
    // method.
    void SetUp() override {
        start_session({.x = true, .pulse = false, .xorg_dummy = true});
        if (HasFatalFailure()) return;
        auto found = test::require_program("xwininfo");
        ASSERT_TRUE(found.has_value()) << found.error();
        // The framebuffer must be wide enough for both monitors before DUMMY0 can move to x 1920.
        xrandr({"--fb", "3840x1080"});
        // A mode has to exist before --addmode can attach it to an output. The clock of 148.50 MHz
        // over 2200 by 1125 total pixels gives 60 Hz.
        xrandr({"--newmode", "1920x1080_60", "148.50", "1920", "2008", "2052", "2200", "1080", "1084", "1089", "1125",
                "+hsync", "+vsync"});
        xrandr({"--addmode", "DUMMY1", "1920x1080_60"});
        xrandr({"--output", "DUMMY1", "--mode", "1920x1080_60", "--pos", "0x0"});
        xrandr({"--output", "DUMMY0", "--pos", "1920x0", "--primary"});
        // A panel at the bottom of the primary monitor, a bar at the top of the other.
        auto panel = test::DockWindow::open(session_->display(), 1920, 1040, 1920, 40,
                                            {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 1920, 3839});
        ASSERT_TRUE(panel.has_value()) << panel.error();
        panel_.emplace(std::move(*panel));
        auto bar = test::DockWindow::open(session_->display(), 0, 0, 1920, 30, {0, 0, 30, 0, 0, 0, 0, 0, 0, 1919, 0, 0});
        ASSERT_TRUE(bar.has_value()) << bar.error();
        bar_.emplace(std::move(*bar));
        start_driver();
    }

    std::optional<test::DockWindow> bar_;
};

TEST_F(NoticeOnTwoMonitors, EveryPositionLiesWhollyInsideThePrimaryMonitorsWorkArea) {
    const struct {
        const char* position;
        int x, y;
    } cases[] = {
        {"tl", 1920 + 18, 18}, {"tc", 1920 + (1920 - 290) / 2, 18}, {"tr", 3840 - 18 - 290, 18},
        {"bl", 1920 + 18, 972}, {"bc", 1920 + (1920 - 290) / 2, 972}, {"br", 3840 - 18 - 290, 972},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        driver_->command({"notice", c.position, "0", "Clip gespeichert", c.position});
        std::optional<CardInfo> seen;
        // The previous case's card may still be up, so the wait compares the position too; the six
        // places all differ, so an old card cannot match.
        EXPECT_TRUE(test::wait_until([&] { return (seen = card()) && seen->viewable && seen->x == c.x && seen->y == c.y; }, 10s))
            << "card at " << (seen ? seen->x : -1) << "," << (seen ? seen->y : -1);
        ASSERT_TRUE(seen.has_value());
        EXPECT_GE(seen->x, 1920);
        EXPECT_LE(seen->x + seen->width, 3840);
        EXPECT_GE(seen->y, 0);
        EXPECT_LE(seen->y + seen->height, 1040) << "the panel keeps its room";
    }
}

}  // namespace
}  // namespace reelvane
