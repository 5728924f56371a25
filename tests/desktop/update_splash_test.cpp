// The splash card's clock, stages and paint geometry, without a display.

#include <gtest/gtest.h>

#include <cmath>

#include "desktop/update_splash.hpp"
#include "platform/x11_card_window.hpp"

namespace reelvane {
namespace {

class ScriptedProbes final : public SplashProbes {
public:
    bool ended = false;
    bool running = false;
    int process_checks = 0;
    bool process_ended() override {
        ++process_checks;
        return ended;
    }
    bool program_running() override { return running; }
};

TEST(SplashOpacity, FadesInHoldsAndFadesOut) {
    const struct {
        double t;
        std::optional<double> since_done;
        double want;
    } cases[] = {
        {0.0, std::nullopt, 0.0}, {0.1, std::nullopt, 0.4}, {0.25, std::nullopt, 1.0}, {90, std::nullopt, 1.0},
        {5, 0.0, 1.0},            {5, 0.89, 1.0},           {5, 1.075, 0.5},            {5, 1.2, 1.0 - 0.3 / 0.35},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t << " d " << c.since_done.value_or(-1));
        EXPECT_NEAR(splash_opacity(c.t, c.since_done), c.want, 1e-9);
    }
    EXPECT_LE(splash_opacity(5, 1.25), 0.0);
}

TEST(SplashTick, InstallerCardWaitsForTheProgramThenFadesOut) {
    SplashModel m(installer_splash_texts());
    ScriptedProbes probes;
    probes.ended = true;  // pid 0: nothing to wait for
    EXPECT_EQ(m.title, "Reelvane wird installiert");
    EXPECT_EQ(m.subtitle, "Version 0.6.16 …");
    ASSERT_TRUE(splash_tick(m, 0.016, probes));
    EXPECT_EQ(m.stage, SplashStage::waiting_for_program);
    EXPECT_EQ(m.subtitle, "Gleich geschafft – Reelvane startet …");
    EXPECT_EQ(m.title, "Reelvane wird installiert");

    probes.running = true;
    ASSERT_TRUE(splash_tick(m, 2.0, probes));
    EXPECT_EQ(m.stage, SplashStage::done);
    EXPECT_EQ(m.title, "Fertig installiert");
    EXPECT_EQ(m.subtitle, "Reelvane startet …");
    EXPECT_DOUBLE_EQ(*splash_tick(m, 2.8, probes), 1.0);
    EXPECT_NEAR(*splash_tick(m, 3.075, probes), 0.5, 1e-9);
    EXPECT_FALSE(splash_tick(m, 3.25, probes).has_value()) << "the card is gone 1.25 s after done";
}

TEST(SplashTick, UpdateCardWaitsForTheOldProcessFirst) {
    SplashModel m(update_splash_texts("0.6.17"));
    ScriptedProbes probes;
    probes.running = true;  // the lock alone does not end the first stage
    EXPECT_EQ(m.subtitle, "Version 0.6.17 wird installiert …");
    ASSERT_TRUE(splash_tick(m, 1.0, probes));
    EXPECT_EQ(m.stage, SplashStage::waiting_for_process);
    EXPECT_EQ(m.title, "Reelvane wird aktualisiert");
    probes.ended = true;
    ASSERT_TRUE(splash_tick(m, 1.016, probes));
    EXPECT_EQ(m.stage, SplashStage::done) << "both stages may pass in one tick";
    EXPECT_EQ(m.title, "Update fertig");
    EXPECT_EQ(m.subtitle, "Reelvane ist auf dem neuesten Stand");
    const int checks = probes.process_checks;
    (void)splash_tick(m, 1.1, probes);
    EXPECT_EQ(probes.process_checks, checks) << "no more process checks once done";
}

TEST(SplashTick, GivesUpAfterThreeMinutesWithItsTextsUnchanged) {
    SplashModel m(update_splash_texts("0.6.17"));
    ScriptedProbes probes;
    probes.ended = true;
    ASSERT_TRUE(splash_tick(m, 180.0, probes));
    EXPECT_EQ(m.stage, SplashStage::waiting_for_program);
    ASSERT_TRUE(splash_tick(m, 180.016, probes));
    EXPECT_EQ(m.stage, SplashStage::done);
    EXPECT_EQ(m.title, "Reelvane wird aktualisiert");
    EXPECT_EQ(m.subtitle, "Gleich geschafft – Reelvane startet neu …");
    EXPECT_TRUE(splash_tick(m, 181.0, probes));
    EXPECT_FALSE(splash_tick(m, 181.3, probes));
}

TEST(SplashGeometry, SizesScaleWithTheDpiAndAreTruncated) {
    const struct {
        double dpi;
        int width, height, track_left, track_right, track_top, track_height;
    } cases[] = {
        {96, 420, 236, 60, 360, 192, 6},
        {72, 420, 236, 60, 360, 192, 6},  // never below 100 %
        {192, 840, 472, 120, 720, 384, 12},
        {120, 525, 295, 75, 450, 240, 7},
        {100, 437, 245, 62, 375, 200, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        const auto g = splash_geometry(splash_scale(c.dpi));
        EXPECT_EQ(g.width, c.width);
        EXPECT_EQ(g.height, c.height);
        EXPECT_EQ(g.track_left, c.track_left);
        EXPECT_EQ(g.track_right, c.track_right);
        EXPECT_EQ(g.track_top, c.track_top);
        EXPECT_EQ(g.track_height, c.track_height);
    }
}

TEST(SplashBar, SegmentStartAndSliceColours) {
    EXPECT_EQ(moving_bar_start(300, 120, 60, 0.5), 87);
    EXPECT_EQ(moving_bar_start(300, 120, 60, 0.0), -60);
    EXPECT_EQ(moving_bar_start(300, 120, 60, 1.6), -10) << "the phase wraps: 0.7 × 1.6 = 1.12";
    EXPECT_EQ(bar_slice_colour(0), 0x7c5cffu);
    EXPECT_EQ(bar_slice_colour(12), 0xc54bfbu);
    EXPECT_EQ(bar_slice_colour(23), 0xff4fa3u);
    for (int i = 1; i < 24; ++i) EXPECT_GE(bar_slice_colour(i) >> 16, bar_slice_colour(i - 1) >> 16) << i;
}

TEST(SplashBar, SlicesCoverTheSegmentClippedToTheTrack) {
    const auto g = splash_geometry(1.0);
    const auto slices = moving_bar_slices(g, 0.5);  // U = 87, S = 120
    ASSERT_EQ(slices.size(), 24u);
    EXPECT_EQ(slices.front().x0, 87);
    EXPECT_EQ(slices.front().x1, 92);
    EXPECT_EQ(slices.back().x1, 207);
    for (std::size_t i = 1; i < slices.size(); ++i) EXPECT_EQ(slices[i].x0, slices[i - 1].x1);

    const auto entering = moving_bar_slices(g, 0.1);  // U = trunc(0.07 × 420) + 60 − 120 = −31
    ASSERT_FALSE(entering.empty());
    EXPECT_EQ(entering.front().x0, 60) << "clipped at the track's left end";
    EXPECT_EQ(entering.back().x1, 89);
    EXPECT_EQ(entering.back().rgb, 0xff4fa3u);
    for (double t = 0; t < 1.5; t += 0.016)
        for (const auto& s : moving_bar_slices(g, t)) {
            EXPECT_GE(s.x0, g.track_left);
            EXPECT_LE(s.x1, g.track_right);
            EXPECT_LT(s.x0, s.x1);
        }
}

TEST(SplashShape, RoundedCornersCutOnlyTheCorners) {
    const auto spans = rounded_rect_spans(420, 236, 22);
    int rows = 0;
    for (const auto& s : spans) rows += s.height;
    EXPECT_EQ(rows, 236);
    EXPECT_EQ(spans.front().y, 0);
    EXPECT_GT(spans.front().x, 5) << "the top row is cut back by the corner";
    EXPECT_EQ(spans.front().x + spans.front().width, 420 - spans.front().x);
    bool full_row = false;
    for (const auto& s : spans)
        if (s.y <= 118 && 118 < s.y + s.height) full_row = s.x == 0 && s.width == 420;
    EXPECT_TRUE(full_row) << "the middle rows span the whole width";
}

TEST(XftDpi, ReadsTheResourceAndIgnoresJunk) {
    const struct {
        const char* text;
        std::optional<double> want;
    } cases[] = {
        {"Xft.dpi:\t192\n", 192.0},
        {"Xcursor.size:\t24\nXft.dpi: 144 \nXft.antialias:\t1\n", 144.0},
        {"Xft.dpi:\t120.5", 120.5},
        {"Xft.dpi:\tbig\n", std::nullopt},
        {"Xft.dpi:\t-5\n", std::nullopt},
        {"*.dpi: 192\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::parse_xft_dpi(c.text), c.want);
    }
}

}  // namespace
}  // namespace reelvane
