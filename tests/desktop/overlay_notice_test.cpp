/*
 * Tests the notice's arithmetic and queueing with plain values, without opening a window. The
 * geometry, work area, scale and alpha tests walk through tables or single values whose results
 * can be worked out by hand. The work area is what the geometry places the card in, and the scale
 * multiplies the card's size and margin. The last tests fill a channel and check which notice is
 * taken from it, in a single thread, so the order of sends is fixed.
 */
#include "desktop/overlay_notice.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace reelvane {
namespace {

// At scale 1 the card is 290 by 50 with a margin of 18; both grow with the scale and lose their
// fractions, so 1.25 turns 22.5, 362.5 and 62.5 into 22, 362 and 62. A centred card adds the
// area's left edge: 100 + (1280 - 290) / 2 = 595. In an area 200 wide the same sum gives -45, so
// the card is neither shrunk nor moved to fit.
TEST(NoticeGeometry, CornersScalesAndAreas) {
    // A WorkArea holds left, top, right and bottom edges, while the ScreenRect results hold x, y,
    // width and height.
    const WorkArea full_hd_with_panel{0, 0, 1920, 1040};
    const struct {
        const char* name;
        double scale;
        WorkArea area;
        const char* position;
        platform::ScreenRect want;
    } cases[] = {
        {"bottom left at 100 %", 1.0, full_hd_with_panel, "bl", {18, 972, 290, 50}},
        {"top centre at 150 %", 1.5, full_hd_with_panel, "tc", {742, 27, 435, 75}},
        {"top right", 1.0, full_hd_with_panel, "tr", {1612, 18, 290, 50}},
        {"bottom centre", 1.0, full_hd_with_panel, "bc", {815, 972, 290, 50}},
        {"bottom right", 1.0, full_hd_with_panel, "br", {1612, 972, 290, 50}},
        {"top left", 1.0, full_hd_with_panel, "tl", {18, 18, 290, 50}},
        {"empty code is top right", 1.0, full_hd_with_panel, "", {1612, 18, 290, 50}},
        {"one byte is that edge, right", 1.0, full_hd_with_panel, "b", {1612, 972, 290, 50}},
        {"unknown codes fall to top right", 1.0, full_hd_with_panel, "xx", {1612, 18, 290, 50}},
        {"lengths are truncated", 1.25, full_hd_with_panel, "tl", {22, 22, 362, 62}},
        {"area off the origin", 1.0, {100, 40, 1380, 900}, "tc", {595, 58, 290, 50}},
        {"area narrower than the card", 1.0, {0, 0, 200, 100}, "tc", {-45, 18, 290, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(notice_geometry(c.scale, c.area, c.position), c.want);
    }
}

// Two 1920×1080 monitors side by side on a 3840×1080 screen; the struts are
// those of docks at the edges of one or the other.
TEST(NoticeWorkArea, OnlyDocksOverTheMonitorTakeRoomFromIt) {
    using platform::WindowStrut;
    // Both monitors are given in the coordinates of the whole screen, so the right one starts at x
    // 1920.
    const platform::ScreenRect left_monitor{0, 0, 1920, 1080}, right_monitor{1920, 0, 1920, 1080};
    // Strut ends are inclusive: 1919 is the left monitor's last column, so this panel shares none
    // with the right one.
    const WindowStrut bottom_panel_left{.bottom = 40, .bottom_start_x = 0, .bottom_end_x = 1919};
    const WindowStrut top_bar_right{.top = 30, .top_start_x = 1920, .top_end_x = 3839};
    // Widths count from the edge of the whole screen, not of a monitor. This dock moves the right
    // limit to 3840 - 64 = 3776, which lies beyond the left monitor and takes nothing from it.
    const WindowStrut dock_at_the_right_edge{.right = 64, .right_start_y = 200, .right_end_y = 879};
    const WindowStrut dock_at_the_left_edge{.left = 48, .left_start_y = 0, .left_end_y = 1079};
    // The older _NET_WM_STRUT, read as covering its edge whole.
    const WindowStrut plain_top{.top = 25, .left_end_y = 1079, .right_end_y = 1079, .top_end_x = 3839, .bottom_end_x = 3839};
    const struct {
        const char* name;
        platform::ScreenRect monitor;
        std::vector<WindowStrut> struts;
        // Empty when the struts leave no room, as with a top strut of 2000 on a monitor 1080 high.
        std::optional<WorkArea> want;
    } cases[] = {
        {"no docks", right_monitor, {}, WorkArea{1920, 0, 3840, 1080}},
        {"a panel on the other monitor", right_monitor, {bottom_panel_left}, WorkArea{1920, 0, 3840, 1080}},
        {"a panel on this one", left_monitor, {bottom_panel_left, top_bar_right}, WorkArea{0, 0, 1920, 1040}},
        {"each monitor its own", right_monitor, {bottom_panel_left, top_bar_right}, WorkArea{1920, 30, 3840, 1080}},
        {"the screen's right edge", right_monitor, {dock_at_the_right_edge}, WorkArea{1920, 0, 3776, 1080}},
        {"the right edge is not the left monitor's", left_monitor, {dock_at_the_right_edge}, WorkArea{0, 0, 1920, 1080}},
        {"the screen's left edge", right_monitor, {dock_at_the_left_edge}, WorkArea{1920, 0, 3840, 1080}},
        {"the screen's left edge, left monitor", left_monitor, {dock_at_the_left_edge}, WorkArea{48, 0, 1920, 1080}},
        {"a plain strut spans the screen", right_monitor, {plain_top}, WorkArea{1920, 25, 3840, 1080}},
        {"the widest of two docks on one edge", left_monitor,
         {bottom_panel_left, {.bottom = 70, .bottom_start_x = 500, .bottom_end_x = 600}}, WorkArea{0, 0, 1920, 1010}},
        {"a strut larger than the monitor leaves no room", left_monitor,
         {{.top = 2000, .top_start_x = 0, .top_end_x = 3839}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = monitor_work_area(c.monitor, 3840, 1080, c.struts);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        // Both are empty here, as the ASSERT above has just shown, and there are no edges to
        // compare.
        if (!got) continue;
        EXPECT_EQ(got->left, c.want->left);
        EXPECT_EQ(got->top, c.want->top);
        EXPECT_EQ(got->right, c.want->right);
        EXPECT_EQ(got->bottom, c.want->bottom);
    }
}

// The scale is dpi / 96, so 144 gives 1.5, while 72 would give 0.75 and is raised to 1. NaN needs
// its own check because every ordered comparison with it is false, so a clamp can let it through.
TEST(NoticeScale, NeverBelowOne) {
    EXPECT_EQ(notice_scale(72), 1.0);
    EXPECT_EQ(notice_scale(96), 1.0);
    EXPECT_EQ(notice_scale(144), 1.5);
    EXPECT_EQ(notice_scale(std::numeric_limits<double>::quiet_NaN()), 1.0);
}

// Alpha rises to 200 in the first 0.15 s, holds until 2.35 s and falls to nothing at 2.70 s.
// Halfway through the fade out, at 2.525 s, (2.70 - 2.525) / 0.35 * 200 gives 100. An empty result
// means there is no alpha to show, which is so at exactly 0 as well as from 2.70 on.
TEST(NoticeAlpha, FadesInHoldsAndFadesOut) {
    const struct {
        double t;
        std::optional<int> alpha;
    } cases[] = {
        {0.0, std::nullopt},  // the window is shown at 0 before the first tick
        {0.015, 20},
        {0.075, 100},
        {0.15, 200},
        {1.0, 200},
        {2.3499, 200},
        {2.35, 200},
        {2.525, 100},
        {2.69, 5},
        {2.70, std::nullopt},
        {3.0, std::nullopt},
        {99.0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        const auto a = notice_alpha(c.t);
        ASSERT_EQ(a.has_value(), c.alpha.has_value());
        if (a) {
            // One step of slack covers rounding: at 2.69 s the exact value is about 5.7, and the
            // table says 5.
            EXPECT_NEAR(*a, *c.alpha, 1);
        }
    }
    // Starts just above 0 and ends near 2.691, inside the span where an alpha exists, because the
    // result is dereferenced unchecked.
    for (double t = 0.001; t < 2.7; t += 0.01) ASSERT_LE(*notice_alpha(t), 200) << t;
}

TEST(NoticeDot, ColourPerKind) {
    EXPECT_EQ(notice_dot_colour(NoticeKind::success), 0x3ddc97u);
    EXPECT_EQ(notice_dot_colour(NoticeKind::failure), 0xff3d5au);
    EXPECT_EQ(notice_dot_colour(NoticeKind::info), 0xc34bffu);
}

OverlayNotice notice(const char* title) { return {title, "", "tr", NoticeKind::info}; }

TEST(TakeNewestNotice, OnlyTheLastOfABurstIsShown) {
    auto [tx, rx] = make_channel<OverlayNotice>();
    for (const char* t : {"eins", "zwei", "drei"}) tx.send(notice(t));
    std::optional<OverlayNotice> held;
    const auto got = take_newest_notice(rx, held);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->title, "drei");
    // The older two must be gone from the queue as well, or they would turn up after the newest.
    EXPECT_FALSE(rx.try_recv().has_value());
}

TEST(TakeNewestNotice, AHeldBackNoticeComesFirstUnlessANewerOneWaits) {
    auto [tx, rx] = make_channel<OverlayNotice>();
    std::optional<OverlayNotice> held = notice("neu");
    auto got = take_newest_notice(rx, held);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->title, "neu");
    // Taking the held notice has to empty the slot, or the next call could return it again.
    EXPECT_FALSE(held.has_value());

    held = notice("gehalten");
    tx.send(notice("neuer"));
    got = take_newest_notice(rx, held);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->title, "neuer");
}

TEST(TakeNewestNotice, EndsWhenTheChannelIsClosed) {
    auto [tx, rx] = make_channel<OverlayNotice>();
    tx.send(notice("letzte"));
    // Assigning an empty Sender drops the only one and closes the channel. What was queued before
    // is still delivered, and only the call after that comes back empty.
    tx = Sender<OverlayNotice>();
    std::optional<OverlayNotice> held;
    EXPECT_EQ(take_newest_notice(rx, held)->title, "letzte");
    EXPECT_FALSE(take_newest_notice(rx, held).has_value());
}

}  // namespace
}  // namespace reelvane
