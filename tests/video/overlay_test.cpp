// The overlay renderer without an X server: the atlases of every style
// against golden pictures, and what makes it draw again (and what not).

#include <gtest/gtest.h>

#include <cmath>

#include "support/image_compare.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "video/overlay.hpp"
#include "video/overlay_internal.hpp"
#include "video/facecam_internal.hpp"
#include "video/overlay_probe.hpp"

namespace reelvane::video {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs overlay renderers on made-up input and checks what they leave behind: atlas pixels, shader
// blocks, draw counters and the log line. make_rig keeps shared handles to the key mask, mouse
// counters, camera slot and clock that it gives the renderer, so a test changes one of them and
// calls update() to produce the next frame. That call returns whether anything changed, while the
// atlas version tells whether the atlas was redrawn. Tests about a change therefore call update()
// once first, to get the initial drawing out of the way.
constexpr std::uint32_t W = 1920, H = 1080;

// W, Shift, A, the space bar, the left mouse button and the forward side button.
constexpr std::uint32_t kDemoMask = (1u << 2) | (1u << 5) | (1u << 6) | (1u << 16) | (1u << 17) | (1u << 21);

OverlayConfig input_only(std::uint32_t style, std::string pos = "bl") {
    return OverlayConfig{.cam_device = "", .cam_pos = "br", .cam_shape = "round", .input_pos = std::move(pos),
                         .cam_size = 2, .input_style = style, .cam_style = 1, .facecam = false, .input_overlay = true};
}
OverlayConfig cam_only(std::uint32_t style, std::string shape) {
    return OverlayConfig{.cam_device = "", .cam_pos = "br", .cam_shape = std::move(shape), .input_pos = "bl",
                         .cam_size = 2, .input_style = 1, .cam_style = style, .facecam = true, .input_overlay = false};
}

// Reads the mask through a shared pointer because the renderer owns this object once it is built.
// A test writes to its own handle, and the next sample() returns the new value.
class FixedKeys final : public KeyStateSource {
public:
    explicit FixedKeys(std::shared_ptr<std::uint32_t> mask) : mask_(std::move(mask)) {}
    std::uint32_t sample() override { return *mask_; }

private:
    std::shared_ptr<std::uint32_t> mask_;
};

// A 640 × 360 test card: colour bars over a grey ramp, with a white frame so
// that the crop to the box shows.
std::vector<std::uint8_t> test_card(std::uint32_t w = 640, std::uint32_t h = 360) {
    // The bytes are in blue, green, red order, as in the atlas: {0, 255, 255} is yellow and {255,
    // 0, 0} at the end is blue.
    static constexpr std::uint8_t bars[7][3] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                                                {255, 0, 255},   {0, 0, 255},   {255, 0, 0}};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            auto* p = out.data() + (static_cast<std::size_t>(y) * w + x) * 4;
            const bool edge = x < 8 || y < 8 || x >= w - 8 || y >= h - 8;
            if (edge) {
                p[0] = p[1] = p[2] = 255;
            } else if (y < h * 2 / 3) {
                // Integer division spreads the seven bars over the width. At w = 640, column 91
                // gives 637 / 640 = 0, column 92 gives 644 / 640 = 1, and column 639 gives 6, so
                // the index stays inside the table.
                const auto* c = bars[x * 7 / w];
                p[0] = c[0];
                p[1] = c[1];
                p[2] = c[2];
            } else {
                p[0] = p[1] = p[2] = static_cast<std::uint8_t>(x * 255 / w);
            }
            p[3] = 255;
        }
    return out;
}

// The test's end of the wiring: apart from the renderer and the layout, the members are shared
// with the sources inside the renderer. The renderer stays null if it could not be built.
struct Rig {
    std::unique_ptr<OverlayRenderer> renderer;
    std::shared_ptr<FacecamSlot> slot = std::make_shared<FacecamSlot>();
    std::shared_ptr<RawMouse> mouse = std::make_shared<RawMouse>();
    std::shared_ptr<std::uint32_t> mask = std::make_shared<std::uint32_t>(0);
    // The time stands still until a test advances it, so the wheel's hold can be checked to the
    // millisecond without sleeping.
    std::shared_ptr<std::chrono::steady_clock::time_point> now =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} + 100s);
    OverlayLayout layout;
};

Rig make_rig(const OverlayConfig& config, const fs::path& log) {
    Rig rig;
    OverlaySources s;
    // The thread is empty, so no camera is read; pictures reach the slot through
    // put_facecam_picture alone.
    s.facecam = std::make_unique<Facecam>(rig.slot, std::jthread());
    s.mouse = rig.mouse;
    s.keys = std::make_unique<FixedKeys>(rig.mask);
    // The lambda holds its own share of the time point, not a reference to the local rig, which is
    // gone or moved once this function returns.
    s.clock = [now = rig.now] { return *now; };
    auto r = OverlayRenderer::create_with(config, W, H, log, std::move(s));
    // ASSERT_TRUE would not compile here, as it needs a function returning void. The failure is
    // recorded and the caller gets a rig with a null renderer.
    EXPECT_TRUE(r.has_value()) << r.error();
    if (r) rig.renderer = std::move(*r);
    // Computed from the same config and frame size as the renderer's, so its regions and boxes can
    // be used to find pixels in the atlas.
    rig.layout = overlay_layout(config, W, H);
    return rig;
}

void expect_golden(const OverlayRenderer& renderer, const std::string& name) {
    const auto atlas = renderer.atlas();
    const auto actual = test::picture_output_dir("overlay") / (name + ".png");
    // Written before the comparison, so the picture is there to look at when the test fails.
    probe::write_atlas_png(atlas, actual);
    const auto golden = fs::path(REELVANE_TEST_DATA) / "overlay" / (name + ".png");
    // Anti-aliased edges and glyphs may move a little with cairo, pixman or
    // FreeType; a wrong colour, key state or shape changes far more.
    const std::uint64_t area = static_cast<std::uint64_t>(atlas.width) * atlas.height;
    // The allowance is one 400th of the atlas area, 500 for 200,000 pixels. The floor of 20 takes
    // over below 8,000 pixels, where the quotient would leave almost no room.
    auto same = test::compare_with_golden(actual, golden, 4.0, std::max<std::uint64_t>(area / 400, 20));
    EXPECT_TRUE(same.has_value()) << same.error();
}

class OverlayAtlas : public ::testing::Test {
protected:
    test::TempDir dir_;
    // Initialised from dir_, which must stay declared above it.
    fs::path log_ = dir_ / "recorder.log";
};

TEST_F(OverlayAtlas, KeyStylesInTheDemonstrationMode) {
    test::ScopedEnv env;
    env.set("TW_TEST_KEYS", std::to_string(kDemoMask));
    // The demonstration needs no display: the mask and the motion are made up.
    env.set("DISPLAY", std::nullopt);
    for (std::uint32_t style : {1u, 2u, 3u}) {
        SCOPED_TRACE(style);
        // Uses create() and not make_rig, so that the keys come from the environment variable,
        // here the decimal number 2293860.
        auto r = OverlayRenderer::create(input_only(style), W, H, log_);
        ASSERT_TRUE(r.has_value()) << r.error();
        auto changed = (*r)->update();
        ASSERT_TRUE(changed.has_value()) << changed.error();
        EXPECT_TRUE(*changed);
        EXPECT_EQ((*r)->key_mask(), kDemoMask);
        expect_golden(**r, "keys_style" + std::to_string(style));
    }
}

TEST_F(OverlayAtlas, CamStylesInBothShapes) {
    const struct {
        std::uint32_t style;
        const char* shape;
    } cases[] = {{1, "round"}, {2, "round"}, {2, "circle"}, {3, "circle"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + c.shape);
        auto rig = make_rig(cam_only(c.style, c.shape), log_);
        ASSERT_TRUE(rig.renderer);
        // The card must be in the slot before the only update(). The round box shows it whole,
        // while the circle keeps 360 × 360 from x = 140, so the white frame is lost at the sides
        // but stays at top and bottom.
        put_facecam_picture(*rig.slot, test_card(), 640, 360);
        // value_or(false) makes an error fail the test just like an update without a change.
        ASSERT_TRUE(rig.renderer->update().value_or(false));
        expect_golden(*rig.renderer, "cam_style" + std::to_string(c.style) + "_" + c.shape);
    }
}

TEST_F(OverlayAtlas, TheBuildIsLoggedWithBothBoxesAndTheAtlasSize) {
    auto config = input_only(1);
    config.facecam = true;
    auto rig = make_rig(config, log_);
    const auto atlas = rig.renderer->atlas();
    EXPECT_EQ(atlas.width, static_cast<std::uint32_t>(rig.layout.atlas_width));
    EXPECT_EQ(atlas.height, static_cast<std::uint32_t>(rig.layout.atlas_height));
    // The text must match to the letter, including the dash and the × sign, so a change to the log
    // wording has to be repeated here.
    EXPECT_NE(test::read_text(log_).find("[eigen] Einblendungen im Clip: Facecam (br, Größe 2, round) Tastatur/Maus (bl) – "
                                         "Kacheln " + std::to_string(atlas.width) + "×" + std::to_string(atlas.height)),
              std::string::npos)
        << test::read_text(log_);
    // The tile block is in place before the first update.
    const auto tiles = tile_block(rig.layout);
    EXPECT_TRUE(std::equal(tiles.begin(), tiles.end(), rig.renderer->blocks().begin()));
}

TEST_F(OverlayAtlas, NothingChangedMeansNothingIsDrawn) {
    auto rig = make_rig(input_only(1), log_);
    ASSERT_TRUE(rig.renderer->update().value());
    const auto drawn = rig.renderer->atlas().version;
    EXPECT_EQ(rig.renderer->stats().draws, 1u);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(rig.renderer->update().value());
    EXPECT_EQ(rig.renderer->atlas().version, drawn);
    // The first update plus five idle ones: frames counts every call, draws just the one that
    // painted.
    EXPECT_EQ(rig.renderer->stats().frames, 6u);
    EXPECT_EQ(rig.renderer->stats().draws, 1u);
}

TEST_F(OverlayAtlas, APressedKeyIsLitInTheNextFrameAndGoesDarkWhenReleased) {
    auto rig = make_rig(input_only(1), log_);
    const auto [px, py] = probe::w_key_probe(rig.layout);
    ASSERT_TRUE(rig.renderer->update().value());
    const auto up = probe::atlas_pixel(rig.renderer->atlas(), rig.layout.regions[1], px, py);
    *rig.mask = 1u << 2;
    EXPECT_TRUE(rig.renderer->update().value());
    const auto down = probe::atlas_pixel(rig.renderer->atlas(), rig.layout.regions[1], px, py);
    // Up: the dark translucent face. Down: the opaque violet-to-pink accent.
    EXPECT_LT(up.r, 40);
    EXPECT_LT(up.a, 250);
    EXPECT_GT(down.r, 110);
    EXPECT_GT(down.b, 200);
    EXPECT_EQ(down.a, 255);
    *rig.mask = 0;
    EXPECT_TRUE(rig.renderer->update().value());
    const auto again = probe::atlas_pixel(rig.renderer->atlas(), rig.layout.regions[1], px, py);
    // Compared with the first reading instead of a threshold: releasing the key has to bring back
    // the same red and alpha values.
    EXPECT_EQ(again.r, up.r);
    EXPECT_EQ(again.a, up.a);
}

TEST_F(OverlayAtlas, MouseMotionChangesTheMouseBlockWithoutDrawing) {
    auto rig = make_rig(input_only(1), log_);
    ASSERT_TRUE(rig.renderer->update().value());
    const auto version = rig.renderer->atlas().version;
    // The mouse block follows the 16 floats of the tile block: 16 and 17 are the pad centre, 18
    // and 19 the dot.
    const auto& b = rig.renderer->blocks();
    // At rest the dot sits on the pad centre.
    EXPECT_EQ(b[16], b[18]);
    EXPECT_EQ(b[17], b[19]);
    EXPECT_GT(b[16 + 10], 0);  // reach R + 0.5 U
    // One frame of smoothing turns 200 into 56, enough to push the dot to the right of the centre.
    rig.mouse->dx = 200;
    EXPECT_TRUE(rig.renderer->update().value());
    EXPECT_GT(rig.renderer->blocks()[18], rig.renderer->blocks()[16]);
    EXPECT_EQ(rig.renderer->atlas().version, version);
}

TEST_F(OverlayAtlas, AWheelNotchRedrawsAndItsIndicatorEnds220msLater) {
    auto rig = make_rig(input_only(2), log_);
    ASSERT_TRUE(rig.renderer->update().value());
    const auto v0 = rig.renderer->atlas().version;
    rig.mouse->wheel = 1;
    EXPECT_TRUE(rig.renderer->update().value());
    EXPECT_EQ(rig.renderer->atlas().version, v0 + 1);
    *rig.now += 150ms;
    // Also shows that the notch was used up by the update before: counted again here, it would
    // restart the hold and the indicator would still be on at 221 ms.
    EXPECT_FALSE(rig.renderer->update().value());
    *rig.now += 71ms;
    // 150 + 71 = 221 ms, the first millisecond past the hold; at exactly 220 the indicator is
    // still on.
    EXPECT_TRUE(rig.renderer->update().value());
    EXPECT_EQ(rig.renderer->atlas().version, v0 + 2);
}

TEST_F(OverlayAtlas, FacecamBoxStaysClearUntilAPictureComesThenShowsIt) {
    auto rig = make_rig(cam_only(3, "round"), log_);
    ASSERT_TRUE(rig.renderer->update().value());
    const auto atlas = rig.renderer->atlas();
    // Offset 3 is the alpha byte. The whole region must be clear, so the style's surround may not
    // appear before a picture does either.
    for (std::uint32_t y = 0; y < atlas.height; ++y)
        for (std::uint32_t x = 0; x < atlas.width; ++x) ASSERT_EQ(atlas.pixels[y * atlas.stride + x * 4 + 3], 0);

    // A picture of the wrong length is no picture.
    put_facecam_picture(*rig.slot, std::vector<std::uint8_t>(100), 640, 360);
    // 640 × 360 needs 921,600 bytes and gets 100.
    EXPECT_FALSE(rig.renderer->update().value());

    // An all-blue picture shows opaque blue in the middle of the box.
    std::vector<std::uint8_t> blue(320 * 240 * 4, 0);
    for (std::size_t i = 0; i < blue.size(); i += 4) blue[i] = blue[i + 3] = 255;
    put_facecam_picture(*rig.slot, blue, 320, 240);
    EXPECT_TRUE(rig.renderer->update().value());
    const auto& box = rig.layout.cam->box;
    const auto mid = probe::atlas_pixel(rig.renderer->atlas(), rig.layout.regions[0], box.x + box.w / 2, box.y + box.h / 2);
    EXPECT_EQ(mid.b, 255);
    EXPECT_EQ(mid.r, 0);
    EXPECT_EQ(mid.a, 255);
    // No new picture: nothing is drawn.
    EXPECT_FALSE(rig.renderer->update().value());
}

TEST(OverlayStatus, MeanUpdateTimeAndDrawingsPerSecondOverTheInterval) {
    const OverlayStats before{100, 50000, 10};
    // The differences are what counts: 300 frames at 1234 µs each give 1.23 ms, and 30 drawings in
    // 10 s give 3 per second.
    const OverlayStats now{400, 50000 + 300 * 1234, 40};
    EXPECT_EQ(overlay_status_text(now, before, 10.0), "Einblendung Ø 1.23 ms/Bild, 3 Neuzeichnungen/s");
    // No new frames and no elapsed time: both divisors are zero, and the text must show zeros.
    EXPECT_EQ(overlay_status_text(before, before, 0.0), "Einblendung Ø 0.00 ms/Bild, 0 Neuzeichnungen/s");
}

TEST_F(OverlayAtlas, ASizeOfZeroIsRefused) {
    // Facecam and key sources stay null; the zero width alone has to lead to the refusal, as the
    // height is valid.
    OverlaySources s;
    s.mouse = std::make_shared<RawMouse>();
    EXPECT_FALSE(OverlayRenderer::create_with(input_only(1), 0, 1080, log_, std::move(s)).has_value());
}

}  // namespace
}  // namespace reelvane::video
