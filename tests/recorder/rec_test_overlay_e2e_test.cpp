// The recording self-test with both overlays on ("TW_TEST_OVERLAY=1"): the
// clip it leaves shows the input overlay in the bottom-left corner of its
// pictures, where the layout puts it, and the facecam corner (no camera
// here) shows the screen.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "support/harness.hpp"
#include "support/image_compare.hpp"
#include "support/media_tools.hpp"
#include "support/pattern_client.hpp"
#include "support/recording_run.hpp"
#include "support/temp_dir.hpp"
#include "video/overlay_internal.hpp"
#include "video/overlay_probe.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int W = 1280, H = 720;
constexpr int kScreenGrey = 0xD0;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

TEST(RecTestOverlay, TheClipShowsTheInputOverlayInItsCornerAndTheScreenElsewhere) {
    auto session =
        test::TestSession::start_for({"ffmpeg", "ffprobe"}, {.x = true, .pulse = true, .screen = fmt::format("{}x{}x24", W, H)});
    ASSERT_TRUE(session.has_value()) << session.error();
    auto& s = **session;
    // A light grey screen, so that the dark overlay panel stands out.
    auto window = test::start_pattern_window(
        s, {"--size", fmt::format("{}x{}", W, H), "--pos", "0,0", "--pattern", "static", "--color", "D0D0D0"});
    ASSERT_TRUE(window.has_value()) << window.error();

    const fs::path log = s.root() / "selftest.log";
    auto run = s.run({REELVANE_EXE, "--rec-test", "6"}, 180s,
                     {{"TW_TEST_OVERLAY", "1"}, {"TW_SELFTEST_LOG", log.string()}, {"TW_TEST_FPS", "30"}});
    ASSERT_TRUE(run.has_value()) << run.error();
    ASSERT_EQ(run->exit_code, 0) << run->err;
    const auto lines = test::log_texts(log);
    EXPECT_TRUE(test::has_prefix(lines, "[eigen] Einblendungen im Clip: Facecam (br, Größe 2, round) Tastatur/Maus (bl) – Kacheln "))
        << test::dump(lines);
    EXPECT_TRUE(test::has_prefix(lines, "[eigen] Facecam: keine Kamera gefunden")) << test::dump(lines);
    EXPECT_FALSE(test::has_prefix(lines, "[eigen] Einblendung: ")) << test::dump(lines);

    const auto found = test::selftest_clip(lines);
    ASSERT_TRUE(found) << test::dump(lines);
    const fs::path clip = *found;
    EXPECT_EQ(test::decode_errors(clip), "");

    // One picture from the middle of the clip as raw RGB, and as a PNG for a look after a failure.
    const fs::path raw = s.root() / "frame.rgb";
    test::ffmpeg({"-ss", "3", "-i", clip.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()});
    test::ffmpeg({"-ss", "3", "-i", clip.string(), "-frames:v", "1",
                  (test::picture_output_dir("recorder") / "rec_test_overlay_frame.png").string()});
    std::ifstream in(raw, std::ios::binary);
    const std::vector<unsigned char> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(rgb.size(), std::size_t{W} * H * 3);
    const auto at = [&](double x, double y) {
        const auto* p = rgb.data() + (static_cast<std::size_t>(y) * W + static_cast<std::size_t>(x)) * 3;
        return Rgb{p[0], p[1], p[2]};
    };
    const auto text = [](const Rgb& p) { return fmt::format("rgb({}, {}, {})", p.r, p.g, p.b); };

    const OverlayConfig config{.cam_device = "", .cam_pos = "br", .cam_shape = "round", .input_pos = "bl",
                               .cam_size = 2, .input_style = 1, .cam_style = 1, .facecam = true, .input_overlay = true};
    const auto layout = video::overlay_layout(config, W, H);
    ASSERT_TRUE(layout.input && layout.cam);
    const auto& box = *layout.input;
    ASSERT_LT(box.x + box.w, W / 2.0);
    ASSERT_GT(box.y, H / 2.0);

    // The screen where no box is: top left, top right, the middle and the empty facecam corner.
    const auto& cam = layout.cam->box;
    for (const auto& [x, y] : {std::pair{100.0, 100.0}, std::pair{W - 100.0, 100.0}, std::pair{W / 2.0, H / 2.0},
                               std::pair{cam.x + cam.w / 2, cam.y + cam.h / 2}}) {
        const auto p = at(x, y);
        EXPECT_NEAR(p.r, kScreenGrey, 12) << x << "," << y << " " << text(p);
        EXPECT_NEAR(p.g, kScreenGrey, 12) << x << "," << y << " " << text(p);
        EXPECT_NEAR(p.b, kScreenGrey, 12) << x << "," << y << " " << text(p);
    }
    // The input box: its dark panel beside the keys, and a key that is up.
    const auto panel = at(box.x + 6, box.y + box.h / 2);
    EXPECT_LT(panel.g, 120) << text(panel);
    const auto [kx, ky] = video::probe::w_key_probe(layout);
    EXPECT_LT(at(kx, ky).g, 60) << text(at(kx, ky));
    // Just outside the input region, to its right and above it, the screen is untouched.
    const auto& region = layout.regions[1];
    ASSERT_TRUE(region.present);
    for (const auto& [x, y] : {std::pair{static_cast<double>(region.left + region.width + 20), box.y + box.h / 2},
                               std::pair{box.x + box.w / 2, static_cast<double>(region.top - 20)}}) {
        const auto p = at(x, y);
        EXPECT_NEAR(p.g, kScreenGrey, 12) << x << "," << y << " " << text(p);
    }
}

}  // namespace
}  // namespace reelvane
