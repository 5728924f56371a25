#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/svg.hpp"
#include "ui/kit/icons.hpp"

namespace reelvane::ui {
namespace {

constexpr int kSide = 96;  // 4 pixels per view-box unit

// Alpha at view-box coordinates (x, y).
int alpha_at(const std::vector<std::uint8_t>& px, float x, float y) {
    const int ix = int(x * kSide / 24), iy = int(y * kSide / 24);
    return px[(std::size_t(iy) * kSide + std::size_t(ix)) * 4 + 3];
}

long ink(const std::vector<std::uint8_t>& px) {
    long sum = 0;
    for (std::size_t i = 3; i < px.size(); i += 4) sum += px[i];
    return sum;
}

TEST(Icons, EveryIconParsesAndHasInkInWhite) {
    ASSERT_EQ(icon_ids().size(), 33u);
    for (std::string_view id : icon_ids()) {
        SCOPED_TRACE(id);
        EXPECT_NE(icon_svg_body(id), icon_svg_body("no-such-icon"));
        const auto px = rasterize_icon(id, kSide, kSide);
        ASSERT_TRUE(px) << px.error();
        EXPECT_GT(ink(*px), 255L * 40);
        // White drawn premultiplied: every pixel is (a, a, a, a), so any tint works.
        for (std::size_t i = 0; i < px->size(); i += 4) {
            ASSERT_EQ((*px)[i], (*px)[i + 3]);
            ASSERT_EQ((*px)[i + 1], (*px)[i + 3]);
            ASSERT_EQ((*px)[i + 2], (*px)[i + 3]);
        }
    }
}

TEST(Icons, SoundDrawsItsArcs) {
    // The arcs are written with packed flags ("a5 5 0 010 7"); a reader that
    // stops there would draw only the speaker.
    const auto px = rasterize_icon("sound", kSide, kSide);
    ASSERT_TRUE(px) << px.error();
    EXPECT_GT(alpha_at(*px, 16.9f, 12.0f), 128);  // outer edge of the small arc
    EXPECT_GT(alpha_at(*px, 21.2f, 12.0f), 128);  // outer edge of the large arc
    EXPECT_EQ(alpha_at(*px, 14.0f, 12.0f), 0);    // between speaker and arcs
}

TEST(Icons, FilledShapesAreFilled) {
    const auto star = rasterize_icon("star", kSide, kSide);
    const auto star_fill = rasterize_icon("star-fill", kSide, kSide);
    ASSERT_TRUE(star && star_fill);
    EXPECT_EQ(alpha_at(*star, 12, 12), 0);
    EXPECT_EQ(alpha_at(*star_fill, 12, 12), 255);
    const auto play = rasterize_icon("play", kSide, kSide);
    ASSERT_TRUE(play);
    EXPECT_EQ(alpha_at(*play, 11, 12), 255);
}

TEST(Icons, AnUnknownIdDrawsTheSmallDot) {
    for (std::string_view id : {"", "Rec", "nope"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(icon_svg_body(id), R"(<circle cx="12" cy="12" r="2"/>)");
        const auto px = rasterize_icon(id, kSide, kSide);
        ASSERT_TRUE(px) << px.error();
        EXPECT_GT(ink(*px), 0);
        EXPECT_GT(alpha_at(*px, 14.0f, 12.0f), 128);  // on the circle
        EXPECT_EQ(alpha_at(*px, 16.0f, 12.0f), 0);    // nothing beyond radius 2 + half the stroke
        EXPECT_EQ(alpha_at(*px, 5.0f, 5.0f), 0);
    }
}

TEST(Icons, DocumentWrapsTheBody) {
    EXPECT_EQ(icon_svg_document("x"),
              R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#fff" )"
              R"(stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)"
              R"(<path d="M6 6l12 12M18 6L6 18"/></svg>)");
}

TEST(Icons, RasterisingRefusesBadSizesAndDocuments) {
    EXPECT_FALSE(rasterize_icon("x", 0, 16));
    EXPECT_FALSE(rasterize_icon("x", 16, 100000));
    const auto broken = platform::rasterize_svg("<svg xmlns=\"http://www.w3.org/2000/svg\"><path", 16, 16);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("SVG lesen: ")) << broken.error();
}

}  // namespace
}  // namespace reelvane::ui
