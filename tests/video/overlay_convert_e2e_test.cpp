// The overlay as the converter burns it into the video on Mesa's llvmpipe:
// both boxes in their corners of the NV12 frame, the rest of the frame as
// it was.

#include <gtest/gtest.h>

#include "video/convert.hpp"
#include "video/facecam_internal.hpp"
#include "video/gpu_session_test.hpp"
#include "video/overlay.hpp"
#include "video/overlay_internal.hpp"
#include "video/overlay_probe.hpp"

namespace reelvane::video {
namespace {

constexpr std::uint32_t W = 1280, H = 720;

class HeldKeys final : public KeyStateSource {
public:
    std::uint32_t sample() override { return 1u << 2; }  // W
};

struct Yuv {
    int y = 0, cb = 0, cr = 0;
};

using XvfbOverlayConversion = test::XvfbGpuTest;

TEST_F(XvfbOverlayConversion, BothBoxesLandInTheirCornersOfTheConvertedFrame) {
    const OverlayConfig config{.cam_device = "", .cam_pos = "br", .cam_shape = "round", .input_pos = "bl",
                               .cam_size = 2, .input_style = 1, .cam_style = 3, .facecam = true, .input_overlay = true};
    auto slot = std::make_shared<FacecamSlot>();
    OverlaySources sources;
    sources.facecam = std::make_unique<Facecam>(slot, std::jthread());
    sources.mouse = std::make_shared<RawMouse>();
    sources.keys = std::make_unique<HeldKeys>();
    auto renderer = OverlayRenderer::create_with(config, W, H, log_, std::move(sources));
    ASSERT_TRUE(renderer.has_value()) << renderer.error();
    // An all-blue camera picture.
    std::vector<std::uint8_t> blue(320 * 180 * 4, 0);
    for (std::size_t i = 0; i < blue.size(); i += 4) blue[i] = blue[i + 3] = 255;
    put_facecam_picture(*slot, std::move(blue), 320, 180);
    ASSERT_TRUE((*renderer)->update().value());

    // A mid-grey screen.
    std::vector<std::uint8_t> screen(std::size_t{W} * H * 4, 128);
    const CapturedFrame frame{screen.data(), W, H, W * 4, 1, nullptr};
    auto converter = GpuConverter::create(gpu_, W, H, 60, false, log_, {.shaders_on_cpu_rasteriser = true});
    ASSERT_TRUE(converter.has_value()) << converter.error();
    const auto input = overlay_input(**renderer);
    auto converted = (*converter)->convert(frame, &input, log_);
    ASSERT_TRUE(converted.has_value()) << converted.error();
    ASSERT_TRUE(converted->has_value());

    std::vector<std::uint8_t> luma(std::size_t{W} * H), chroma(std::size_t{W} * H / 2);
    auto read = (**converted)->read([&](const Nv12Planes& p) {
        for (std::uint32_t y = 0; y < H; ++y) std::copy_n(p.luma + y * p.luma_pitch, W, luma.data() + y * W);
        for (std::uint32_t y = 0; y < H / 2; ++y) std::copy_n(p.chroma + y * p.chroma_pitch, W, chroma.data() + y * W);
    });
    ASSERT_TRUE(read.has_value()) << read.error();
    auto at = [&](double x, double y) {
        const auto ix = static_cast<std::size_t>(x), iy = static_cast<std::size_t>(y);
        const std::size_t c = (iy / 2) * W + (ix / 2) * 2;
        return Yuv{luma[iy * W + ix], chroma[c], chroma[c + 1]};
    };

    const auto layout = overlay_layout(config, W, H);
    // Outside both boxes: the grey screen (Y 16 + 219 × 128/255, no colour).
    for (const auto& [x, y] : {std::pair{20.0, 20.0}, std::pair{640.0, 360.0}, std::pair{1260.0, 20.0}}) {
        const auto p = at(x, y);
        EXPECT_NEAR(p.y, 126, 2) << x << "," << y;
        EXPECT_NEAR(p.cb, 128, 2);
        EXPECT_NEAR(p.cr, 128, 2);
    }
    // The facecam box in the bottom right corner: blue (BT.709 limited: Y 32, Cb 240, Cr 118).
    const auto& cam = layout.cam->box;
    ASSERT_GT(cam.x, W / 2.0);
    ASSERT_GT(cam.y, H / 2.0);
    const auto middle = at(cam.x + cam.w / 2, cam.y + cam.h / 2);
    EXPECT_NEAR(middle.y, 32, 3);
    EXPECT_NEAR(middle.cb, 240, 3);
    EXPECT_NEAR(middle.cr, 118, 3);
    // The input box in the bottom left corner: its dark panel, and the held W key in the accent colours.
    const auto& box = *layout.input;
    ASSERT_LT(box.x + box.w, W / 2.0);
    ASSERT_GT(box.y, H / 2.0);
    EXPECT_LT(at(box.x + 4, box.y + box.h / 2).y, 80);
    const auto [kx, ky] = probe::w_key_probe(layout);
    const auto key = at(kx, ky);
    EXPECT_GT(key.cb, 160);  // blue-violet
    EXPECT_GT(key.cr, 140);  // with red in it
}

}  // namespace
}  // namespace reelvane::video
