// Key states of the input overlay from a real X server, driven by xdotool:
// a key or button held down shows in the very next overlay frame.

#include <gtest/gtest.h>

#include "support/x_session_test.hpp"
#include "video/overlay.hpp"
#include "video/overlay_internal.hpp"
#include "video/overlay_probe.hpp"

namespace reelvane::video {
namespace {

using XvfbOverlay = test::XSessionTest;

OverlayConfig keyboard_overlay() {
    return OverlayConfig{.cam_device = "", .cam_pos = "br", .cam_shape = "round", .input_pos = "bl", .cam_size = 2,
                         .input_style = 1, .cam_style = 1, .facecam = false, .input_overlay = true};
}

TEST_F(XvfbOverlay, AHeldKeyOrButtonLightsUpInTheNextFrame) {
    auto r = OverlayRenderer::create(keyboard_overlay(), 1920, 1080, log_);
    ASSERT_TRUE(r.has_value()) << r.error();
    auto& overlay = **r;
    const auto layout = overlay_layout(keyboard_overlay(), 1920, 1080);
    const auto [px, py] = probe::w_key_probe(layout);

    ASSERT_TRUE(overlay.update().value());
    EXPECT_EQ(overlay.key_mask(), 0u);
    EXPECT_LT(probe::atlas_pixel(overlay.atlas(), layout.regions[1], px, py).r, 40);

    // xdotool has returned once the server has the key down: the next frame sees it.
    xdotool({"keydown", "w"});
    ASSERT_TRUE(overlay.update().value());
    EXPECT_EQ(overlay.key_mask(), 1u << 2);
    const auto lit = probe::atlas_pixel(overlay.atlas(), layout.regions[1], px, py);
    EXPECT_GT(lit.r, 110);
    EXPECT_EQ(lit.a, 255);

    xdotool({"keydown", "shift"});
    xdotool({"keydown", "p"});  // not a key of the overlay
    xdotool({"mousedown", "1"});
    xdotool({"mousedown", "3"});
    xdotool({"mousedown", "9"});  // the forward side button
    ASSERT_TRUE(overlay.update().value());
    EXPECT_EQ(overlay.key_mask(), (1u << 2) | (1u << 5) | (1u << 17) | (1u << 18) | (1u << 21));

    xdotool({"keyup", "w"});
    xdotool({"keyup", "shift"});
    xdotool({"keyup", "p"});
    xdotool({"mouseup", "1"});
    xdotool({"mouseup", "3"});
    xdotool({"mouseup", "9"});
    ASSERT_TRUE(overlay.update().value());
    EXPECT_EQ(overlay.key_mask(), 0u);
    EXPECT_FALSE(overlay.update().value());
}

}  // namespace
}  // namespace reelvane::video
