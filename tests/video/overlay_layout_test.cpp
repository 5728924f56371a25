// The overlay's numbers without drawing: box sizes and places, regions and
// the atlas, the converter's tile block, key masks and the mouse dot.

#include <gtest/gtest.h>

#include <cmath>

#include "video/overlay_internal.hpp"

namespace reelvane::video {
namespace {

using namespace std::chrono_literals;

OverlayConfig both(std::string cam_pos = "br", std::string input_pos = "bl") {
    return OverlayConfig{.cam_device = "",
                         .cam_pos = std::move(cam_pos),
                         .cam_shape = "round",
                         .input_pos = std::move(input_pos),
                         .cam_size = 2,
                         .input_style = 1,
                         .cam_style = 1,
                         .facecam = true,
                         .input_overlay = true};
}

TEST(OverlayLayout, FullHdFrameGivesTheDesignedSizes) {
    const auto l = overlay_layout(both(), 1920, 1080);
    EXPECT_EQ(l.u, 37);
    ASSERT_TRUE(l.cam);
    EXPECT_EQ(l.cam->box.w, 500);
    EXPECT_EQ(l.cam->box.h, 281);
    EXPECT_EQ(l.cam->surround, 46);
    // "br": the margin round(0.025 × 1080) = 27 from the right and bottom edges.
    EXPECT_EQ(l.cam->box.x, 1920 - 500 - 27);
    EXPECT_EQ(l.cam->box.y, 1080 - 281 - 27);
    // The surround sticks out of the frame at the right and bottom: clipped.
    EXPECT_EQ(l.regions[0], (OverlayRegion{true, 1347, 726, 1920 - 1347, 1080 - 726, 0}));

    auto circle = both();
    circle.cam_shape = "circle";
    const auto c = overlay_layout(circle, 1920, 1080);
    EXPECT_EQ(c.cam->box.w, 281);
    EXPECT_EQ(c.cam->box.h, 281);
    EXPECT_TRUE(c.cam->circle);
}

TEST(OverlayLayout, KeyUnitHasAFloorOfSixteen) {
    EXPECT_EQ(overlay_layout(both(), 640, 360).u, 16);   // round(12.24) would be 12
    EXPECT_EQ(overlay_layout(both(), 1280, 720).u, 24);  // round(24.48)
}

TEST(OverlayLayout, CamSizesAndInputStylesAtFullHd) {
    const struct {
        std::uint32_t cam_size;
        double cam_h;
    } sizes[] = {{1, 216}, {2, 281}, {3, 367}, {0, 281}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.cam_size);
        auto cfg = both();
        cfg.cam_size = s.cam_size;
        EXPECT_EQ(overlay_layout(cfg, 1920, 1080).cam->box.h, s.cam_h);
    }

    // u = 37; the numbers worked out by hand from the style's formula
    // (round(18.5) is 19: halves round away from zero).
    const struct {
        std::uint32_t style;
        double w, h;
    } styles[] = {
        {1, 94 + 33 + 24 + 203.5 + 38, 11.1 + 38 + 18 + 148},
        {2, 65 + 23.828 + 20.424 + 24 + 183.816 + 34, 18 + 136.16 + 34},
        {3, 57 + 19.98 + 30 + 243.09, 6.66 + 10 + 99.9},
        {7, 94 + 33 + 24 + 203.5 + 38, 11.1 + 38 + 18 + 148},  // unknown styles draw style 1
    };
    for (const auto& s : styles) {
        SCOPED_TRACE(s.style);
        const auto [w, h] = input_box_size(input_metrics(s.style, 37));
        EXPECT_NEAR(w, s.w, 1e-9);
        EXPECT_NEAR(h, s.h, 1e-9);
    }
}

TEST(OverlayLayout, PositionCodes) {
    const struct {
        const char* code;
        double x, y;
    } cases[] = {
        {"tc", 710, 27},          // round((1920 - 500) / 2), 0.025 H below the top
        {"br", 1393, 772},
        {"tl", 27, 27},
        {"bl", 27, 772},
        {"tr", 1393, 27},
        {"bc", 710, 772},
        {"t", 1393, 27},          // too short for a second letter: right
        {"", 1393, 772},          // empty: bottom right
        {"xq", 1393, 772},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const auto [x, y] = overlay_box_position(c.code, 500, 281, 1920, 1080);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST(OverlayLayout, RegionsAreClippedToTheFrameAndNeverEmpty) {
    const struct {
        const char* name;
        BoxF box;
        double pad;
        OverlayRegion want;
    } cases[] = {
        {"inside, fractions widen outwards", {10.5, 20.25, 100, 50}, 4, {true, 6, 16, 109, 59, 0}},
        {"over the left and top edges", {-30, -10, 100, 50}, 4, {true, 0, 0, 74, 44, 0}},
        {"over the right and bottom edges", {600, 300, 100, 100}, 0, {true, 600, 300, 40, 60, 0}},
        {"wholly to the right", {700, 100, 50, 50}, 0, {true, 700, 100, 1, 50, 0}},
        {"wholly above", {100, -200, 50, 50}, 0, {true, 100, 0, 50, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(region_for(c.box, c.pad, 640, 360), c.want);
    }
}

TEST(OverlayLayout, AtlasStacksTheFacecamFirstAndTilesPointIntoIt) {
    auto cfg = both("tr", "br");  // both on the right, different heights
    const auto l = overlay_layout(cfg, 1920, 1080);
    const auto& cam = l.regions[0];
    const auto& input = l.regions[1];
    EXPECT_EQ(cam.atlas_top, 0);
    EXPECT_EQ(input.atlas_top, cam.height + 2);
    EXPECT_EQ(l.atlas_width, std::max(cam.width, input.width));
    EXPECT_EQ(l.atlas_height, cam.height + 2 + input.height);

    const auto t = tile_block(l);
    const float W = 1920, H = 1080;
    const auto aw = static_cast<float>(l.atlas_width), ah = static_cast<float>(l.atlas_height);
    const float want[16] = {cam.left / W,   cam.top / H,   cam.width / W,   cam.height / H,
                            0,              0,             cam.width / aw,  cam.height / ah,
                            input.left / W, input.top / H, input.width / W, input.height / H,
                            0,              (cam.height + 2) / ah, input.width / aw, input.height / ah};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(t[static_cast<std::size_t>(i)], want[i]) << i;

    // Only the input box: it sits at the atlas top, the facecam tile is zeros.
    cfg.facecam = false;
    const auto only = overlay_layout(cfg, 1920, 1080);
    EXPECT_EQ(only.regions[1].atlas_top, 0);
    const auto t2 = tile_block(only);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t2[static_cast<std::size_t>(i)], 0) << i;
    EXPECT_FLOAT_EQ(t2[13], 0);
    EXPECT_FLOAT_EQ(t2[15], 1);

    // Neither: a 1 × 1 atlas and no tiles.
    cfg.input_overlay = false;
    const auto none = overlay_layout(cfg, 1920, 1080);
    EXPECT_EQ(none.atlas_width, 1);
    EXPECT_EQ(none.atlas_height, 1);
}

TEST(OverlayLayout, CameraPicturesAreCutAroundTheCentreToTheBoxAspect) {
    const struct {
        const char* name;
        std::uint32_t pw, ph, bw, bh;
        CropRect want;
    } cases[] = {
        {"16:9 into 16:9: whole", 640, 360, 500, 281, {0, 0, 640, 360}},
        {"16:9 into a circle: the sides go", 640, 360, 281, 281, {140, 0, 360, 360}},
        {"4:3 into 16:9: top and bottom go", 640, 480, 500, 281, {0, 60, 640, 360}},
        {"portrait into a circle", 360, 640, 281, 281, {0, 140, 360, 360}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(facecam_crop(c.pw, c.ph, c.bw, c.bh), c.want);
    }
}

TEST(OverlayKeys, LabelsAndMouseBitsOfTheMask) {
    const std::uint32_t w_and_shift = (1u << 2) | (1u << 5);
    EXPECT_TRUE(key_pressed_by_label(w_and_shift, "W"));
    EXPECT_TRUE(key_pressed_by_label(w_and_shift, "Shift"));
    EXPECT_FALSE(key_pressed_by_label(w_and_shift, "Leertaste"));
    // An unknown label reads bit 0 (Tab).
    EXPECT_FALSE(key_pressed_by_label(w_and_shift, "Esc"));
    EXPECT_TRUE(key_pressed_by_label(1u, "Esc"));
    EXPECT_TRUE(mouse_button_down(1u << 17, MouseButton::left));
    EXPECT_TRUE(mouse_button_down(1u << 21, MouseButton::side2));
    EXPECT_FALSE(mouse_button_down(1u << 21, MouseButton::side1));
}

TEST(OverlayKeys, MaskFromTheServersKeymapAndPointerButtons) {
    std::array<std::vector<std::uint8_t>, kKeyCount> codes;
    codes[2] = {25};       // W
    codes[5] = {50, 62};   // both shift keys
    codes[16] = {65};      // space
    std::array<std::uint8_t, 32> keymap{};
    auto press = [&](int code) { keymap[static_cast<std::size_t>(code / 8)] |= static_cast<std::uint8_t>(1u << (code % 8)); };
    press(25);
    press(62);   // the right shift alone counts as Shift
    press(38);   // a key outside the table changes nothing
    // X buttons 1 (left), 2 (middle) and 9 (the forward side button).
    const std::uint32_t buttons[] = {(1u << 1) | (1u << 2) | (1u << 9)};
    const auto mask = key_mask_from_x(codes, keymap, buttons);
    EXPECT_EQ(mask, (1u << 2) | (1u << 5) | (1u << 17) | (1u << 19) | (1u << 21));
    // No replies (a broken connection): nothing is down.
    EXPECT_EQ(key_mask_from_x(codes, {}, {}), 0u);
}

TEST(MouseDot, MotionIsSmoothedAndSlowMotionStopsTheDot) {
    const auto t0 = MouseDotState::Clock::time_point{} + 10s;
    MouseDotState s(t0);
    s.apply({100, 0, 0}, t0);
    EXPECT_DOUBLE_EQ(s.smoothed_x(), 28);
    s.apply({0, 0, 0}, t0);
    EXPECT_DOUBLE_EQ(s.smoothed_x(), 28 * 0.72);
    // Decays towards zero; once both axes are below 0.05 both snap to 0.
    int frames = 0;
    while (s.smoothed_x() != 0 && frames < 100) {
        s.apply({0, 0, 0}, t0);
        ++frames;
    }
    EXPECT_LT(frames, 100);
    EXPECT_EQ(s.smoothed_y(), 0);

    const MouseDot dot{true, 100, 200, 30, 37, 2};
    const auto still = s.block(dot, 1, 1920, 1080);
    EXPECT_EQ(still[2], 100);  // the dot at the pad centre
    EXPECT_EQ(still[3], 200);
    EXPECT_EQ(still[6], 0);    // k
}

TEST(MouseDot, BlockLayoutAndDotPlacement) {
    const auto t0 = MouseDotState::Clock::time_point{} + 10s;
    MouseDotState s(t0);
    s.apply({0, 1000, 0}, t0);  // smoothed y 280: k = 1
    const MouseDot plain{true, 100, 200, 30, 40, 3};
    const auto b = s.block(plain, 1, 1920, 1080);
    const float want[12] = {100, 200, 100, 200 + 30 * 0.75f, 40, 3, 1, 0, 1920, 1080, 30 + 20, 0};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(b[static_cast<std::size_t>(i)], want[i]) << i;

    MouseDotState slow(t0);
    slow.apply({10, 0, 0}, t0);  // smoothed 2.8: k = sqrt(2.8 / 40)
    const MouseDot neon{true, 0, 0, 30, 40, 1};
    const auto n = slow.block(neon, 1, 1920, 1080);
    EXPECT_NEAR(n[6], std::sqrt(2.8 / 40), 1e-6);
    EXPECT_NEAR(n[2], 30 * 0.7 * std::sqrt(2.8 / 40), 1e-4);

    // Without the dot (no input box drawn yet) the block is all zeros.
    for (float f : s.block(MouseDot{}, 2, 1920, 1080)) EXPECT_EQ(f, 0);
}

TEST(MouseDot, TrailGrowsOnEvenFramesWhileMovingAndShrinksWhenStill) {
    const auto t0 = MouseDotState::Clock::time_point{} + 10s;
    MouseDotState s(t0);
    const MouseDot neon{true, 500, 500, 30, 40, 1};
    std::uint64_t frame = 0;
    std::array<float, 28> last{};
    for (int i = 0; i < 20; ++i) {
        s.apply({20, 10, 0}, t0);
        last = s.block(neon, ++frame, 1920, 1080);
    }
    // 10 even frames with motion, cut to the 8 newest.
    EXPECT_EQ(s.trail_size(), 8u);
    EXPECT_EQ(last[7], 8);
    // The newest point is the dot itself, and it comes last.
    EXPECT_EQ(last[12 + 14], last[2]);
    EXPECT_EQ(last[12 + 15], last[3]);

    // Standing still: one point less on every even frame, none on odd ones.
    s.apply({0, 0, 0}, t0);
    for (int i = 0; i < 40 && s.smoothed_x() != 0; ++i) s.apply({0, 0, 0}, t0);
    s.block(neon, ++frame, 1920, 1080);  // odd
    EXPECT_EQ(s.trail_size(), 8u);
    s.block(neon, ++frame, 1920, 1080);  // even
    EXPECT_EQ(s.trail_size(), 7u);

    // Other dot styles keep no trail.
    MouseDotState plain(t0);
    plain.apply({20, 10, 0}, t0);
    const auto b = plain.block(MouseDot{true, 500, 500, 30, 40, 2}, 2, 1920, 1080);
    EXPECT_EQ(b[7], 0);
    EXPECT_EQ(plain.trail_size(), 0u);
}

TEST(MouseDot, WheelIndicatorHoldsFor220msAfterTheLastNotch) {
    const auto t0 = MouseDotState::Clock::time_point{} + 10s;
    MouseDotState s(t0);
    EXPECT_FALSE(s.apply({0, 0, 0}, t0));  // the start sets the wheel time 5 s back, direction 0
    EXPECT_TRUE(s.apply({0, 0, -2}, t0));
    EXPECT_EQ(s.wheel_direction(), -1);
    EXPECT_TRUE(s.apply({0, 0, 1}, t0 + 100ms));  // a new notch restarts the hold
    EXPECT_EQ(s.wheel_direction(), 1);
    EXPECT_FALSE(s.apply({0, 0, 0}, t0 + 320ms));  // exactly 220 ms: still on
    EXPECT_EQ(s.wheel_direction(), 1);
    EXPECT_TRUE(s.apply({0, 0, 0}, t0 + 321ms));
    EXPECT_EQ(s.wheel_direction(), 0);
    EXPECT_FALSE(s.apply({0, 0, 0}, t0 + 400ms));
}

}  // namespace
}  // namespace reelvane::video
