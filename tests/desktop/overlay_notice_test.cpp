#include "desktop/overlay_notice.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace reelvane {
namespace {

TEST(NoticeGeometry, CornersScalesAndAreas) {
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

TEST(NoticeScale, NeverBelowOne) {
    EXPECT_EQ(notice_scale(72), 1.0);
    EXPECT_EQ(notice_scale(96), 1.0);
    EXPECT_EQ(notice_scale(144), 1.5);
    EXPECT_EQ(notice_scale(std::numeric_limits<double>::quiet_NaN()), 1.0);
}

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
            EXPECT_NEAR(*a, *c.alpha, 1);
        }
    }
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
    EXPECT_FALSE(rx.try_recv().has_value());
}

TEST(TakeNewestNotice, AHeldBackNoticeComesFirstUnlessANewerOneWaits) {
    auto [tx, rx] = make_channel<OverlayNotice>();
    std::optional<OverlayNotice> held = notice("neu");
    auto got = take_newest_notice(rx, held);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->title, "neu");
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
    tx = Sender<OverlayNotice>();
    std::optional<OverlayNotice> held;
    EXPECT_EQ(take_newest_notice(rx, held)->title, "letzte");
    EXPECT_FALSE(take_newest_notice(rx, held).has_value());
}

}  // namespace
}  // namespace reelvane
