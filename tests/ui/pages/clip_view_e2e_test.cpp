// The home page and the clip page in the real program on the test session's
// Xvfb (Mesa llvmpipe): the screenshot walk's "record" and "clip" pictures
// probed by ImageMagick at the points the layout rules put things, and a
// trim driven by xdotool: both handles of a 10 s clip dragged, "Ausschnitt
// speichern" clicked, the new clip checked with ffmpeg and ffprobe; and the
// preview's picture against ffmpeg's own of the clip's first picture.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/clip_files.hpp"
#include "ui/pages/clip_list.hpp"
#include "ui/pages/clip_view.hpp"
#include "ui/pages/clips_page.hpp"
#include "ui/pages/home_page.hpp"
#include "support/harness.hpp"
#include "support/image_compare.hpp"
#include "support/media_tools.hpp"
#include "support/program_on_screen.hpp"
#include "support/screen_probe.hpp"
#include "support/temp_dir.hpp"
#include "ui/chrome.hpp"
#include "ui/pages/router.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr float kWindowW = 1280, kWindowH = 800;
constexpr double kClipSeconds = 10;
constexpr int kGopPictures = 45;  // at 30 pictures a second: 1.5 s
constexpr int kFps = 30;

using test::pixel;
using test::Rgb;

// The handles and the gradient: violet to pink.
bool violet(const Rgb& c) { return c.r > 150 && c.b > 150 && c.g < 130; }

// The page area of a 1280 × 800 window (content scale 1 on Xvfb): the
// chrome's content rectangle less the frame's margins (34 left, 30 on top).
struct PageArea {
    float left = 0, top = 0, width = 0;
};
PageArea page_area() {
    const ui::ChromeGeometry g = ui::chrome_geometry(ui::Rect{{0, 0}, {kWindowW, kWindowH}}, false);
    return {g.content.min.x + 34, g.content.min.y + 30, ui::page_width(g.content.width())};
}

ui::ClipViewLayout clip_page_layout() {
    const PageArea a = page_area();
    return ui::clip_view_layout(a.left, a.top + ui::kBackButtonHeight + ui::kClipBackBarGap, a.width);
}

class ClipViewOnScreen : public test::ProgramOnScreen {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_session({"import", "ffprobe", "ffmpeg"}));
        screen = std::make_unique<test::ProgramScreen>(*session);
        write_settings();
        clip = clips / "Sprung 2026-06-01 10-00-00.mp4";
        ASSERT_NO_FATAL_FAILURE(add_clip(clip, {.seconds = kClipSeconds, .gop = kGopPictures, .fps = kFps, .size = "320x240"},
                                         {.title = "Sprung", .game_id = "minecraft", .game = "Minecraft",
                                          .created = unix_now() - 60}));
    }

    // One xdotool run holds the button through the whole drag, with pauses
    // in which the window draws frames.
    void drag(ImVec2 from, ImVec2 to) {
        std::vector<std::string> args{"xdotool"};
        const auto at = [&](float x, float y) {
            args.insert(args.end(), {"mousemove", screen->screen_x(x), screen->screen_y(y), "sleep", "0.3"});
        };
        at(from.x, from.y);
        args.insert(args.end(), {"mousedown", "1", "sleep", "0.3"});
        for (int i = 1; i <= 4; ++i) at(from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4);
        args.insert(args.end(), {"mouseup", "1", "sleep", "0.3"});
        screen->tool(std::move(args));
    }
    void open_clip_page(std::string_view keep_as);
    bool wait_for_picture(const std::function<bool(const fs::path&)>& pred, std::string_view keep_as,
                          std::chrono::seconds timeout = 30s) {
        return screen->wait_for_picture(pred, "clip_view", keep_as, timeout);
    }

    std::vector<fs::path> trimmed_clips() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(clips))
            if (e.path().filename().string().ends_with(" (gekürzt).mp4")) out.push_back(e.path());
        return out;
    }

    fs::path clip;
    std::unique_ptr<test::ProgramScreen> screen;
};

TEST_F(ClipViewOnScreen, ScreenshotWalkShowsTheHomePageAndTheClipPage) {
    const fs::path shots = session->root() / "shots";
    ASSERT_NO_FATAL_FAILURE(run_screenshot_walk(shots, "clip_view", {"3-record.png", "13-clip.png"}));

    const fs::path record = shots / "3-record.png";
    ASSERT_TRUE(fs::exists(record));
    const PageArea a = page_area();
    const ui::HeroLayout hero = ui::hero_layout(ui::home_layout(a.left, a.top, a.width).hero);
    const ImVec2 c = hero.save_centre;
    EXPECT_TRUE(pixel(record, c.x - 35, c.y).near(0x1a, 0x10, 0x1c)) << "the save button's disc: " << pixel(record, c.x - 35, c.y);
    EXPECT_TRUE(pixel(record, c.x, c.y - 12).near(0xff, 0x3d, 0x5a, 12)) << "its red dot";
    EXPECT_TRUE(pixel(record, hero.state_dot.x, hero.state_dot.y).near(0x70, 0x70, 0x78, 12))
        << "grey: the buffer is off";
    EXPECT_TRUE(pixel(record, hero.card.min.x + 420, hero.card.min.y + 12).near(0x10, 0x0f, 0x1a, 4))
        << "the hero card: " << pixel(record, hero.card.min.x + 420, hero.card.min.y + 12);

    const fs::path page = shots / "13-clip.png";
    ASSERT_TRUE(fs::exists(page));
    const ui::ClipViewLayout l = clip_page_layout();
    const ui::Rect& track = l.track;
    const Rgb card = pixel(page, track.center().x, l.trim_card.min.y + 8);
    const Rgb fill = pixel(page, track.center().x, track.min.y + 3);
    EXPECT_TRUE(card.near(0x18, 0x18, 0x1b, 3)) << "the trim card: " << card;
    EXPECT_GT(fill.brightness(), card.brightness() + 6) << "the track's veil and selection: " << fill << " on " << card;
    EXPECT_GT(fill.b, fill.g) << "tinted by the violet selection: " << fill;
    // Trim range 0 … 10 s: the handles stand on the track's two ends (4
    // points off their middle, where the playhead of a player at 0 runs).
    const auto [left, right] = ui::handle_rects(track, {0, kClipSeconds}, kClipSeconds);
    for (const ui::Rect& h : {left, right}) {
        SCOPED_TRACE(h.center().x);
        EXPECT_TRUE(violet(pixel(page, h.center().x + 4, h.min.y + 4))) << pixel(page, h.center().x + 4, h.min.y + 4);
    }
    EXPECT_FALSE(violet(pixel(page, left.max.x + 30, left.min.y + 4))) << "nothing like a handle beside it";
    // The details column's card beside the picture.
    EXPECT_TRUE(pixel(page, l.details.max.x - 10, l.details.max.y - 10).near(0x18, 0x18, 0x1b, 3));
}

// The program started, the clip clicked in the library, and the clip page
// on the screen with its handles.
void ClipViewOnScreen::open_clip_page(std::string_view keep_as) {
    ASSERT_NO_FATAL_FAILURE(start_plain());
    ASSERT_TRUE(screen->find_window());
    const PageArea a = page_area();
    const ClipGridMetrics m = clip_grid_metrics(a.width);
    const ui::ClipsBodyRows rows = ui::clips_body_rows(a.top + 39.5f + 4, false);
    const ui::Rect card = ui::Rect::from_size({a.left, rows.grid_top}, {m.card_width, m.row_height});
    // The library lists the clip once the chips are there.
    ASSERT_TRUE(wait_for_picture(
        [&](const fs::path& png) { return pixel(png, a.left + 5, rows.chips_top + 16).near(255, 255, 255); },
        fmt::format("{}-library", keep_as), 60s));
    screen->click_at(card.min.x + 60, card.min.y + 40);

    const ui::ClipViewLayout l = clip_page_layout();
    ASSERT_TRUE(wait_for_picture([&](const fs::path& png) {
        return pixel(png, l.details.max.x - 10, l.details.max.y - 10).near(0x18, 0x18, 0x1b, 3) &&
               violet(pixel(png, l.track.min.x + 4, l.track.min.y + 4));
    }, fmt::format("{}-page", keep_as), 60s)) << "the clip page with its handles";
}

// Mean colours of the blocks of an area, row by row.
std::vector<Rgb> block_means(const std::vector<Rgb>& px, int w, int h, int block) {
    std::vector<Rgb> out;
    if (px.size() != std::size_t(w) * h) return out;
    for (int by = 0; by + block <= h; by += block)
        for (int bx = 0; bx + block <= w; bx += block) {
            long r = 0, g = 0, b = 0;
            for (int y = by; y < by + block; ++y)
                for (int x = bx; x < bx + block; ++x) {
                    const Rgb& c = px[std::size_t(y) * w + x];
                    r += c.r;
                    g += c.g;
                    b += c.b;
                }
            const long n = long(block) * block;
            out.push_back({int(r / n), int(g / n), int(b / n)});
        }
    return out;
}

TEST_F(ClipViewOnScreen, ThePreviewShowsTheClipsFirstPictureInItsColours) {
    // The picture as ffmpeg decodes and scales it to the size it is shown at.
    const ui::ClipViewLayout l = clip_page_layout();
    const float s = std::min(l.preview.height() / 240.0f, l.preview.width() / 320.0f);
    const ui::Rect shown = ui::Rect::from_center(l.preview.center(), {320 * s, 240 * s});
    // Above the control bar and below the badge, left of the play button.
    const ui::Rect probe{{shown.min.x + 8, l.preview.min.y + 40},
                         {std::min(shown.max.x, l.preview.center().x - 48), l.controls.min.y - 8}};
    const int w = static_cast<int>(probe.width()), h = static_cast<int>(probe.height());
    const fs::path reference = session->root() / "first.png";
    test::ffmpeg({"-i", clip.string(), "-frames:v", "1", "-vf",
                  fmt::format("scale={}:{}:flags=bilinear", std::lround(shown.width()), std::lround(shown.height())),
                  reference.string()});
    const std::vector<Rgb> want = block_means(
        test::pixels_in(reference, probe.min.x - shown.min.x, probe.min.y - shown.min.y, w, h), w, h, 24);
    ASSERT_GT(want.size(), 20u);

    open_clip_page("preview");
    if (HasFatalFailure()) return;
    int worst = 0;
    const bool seen = wait_for_picture([&](const fs::path& png) {
        const std::vector<Rgb> got = block_means(test::pixels_in(png, probe.min.x, probe.min.y, w, h), w, h, 24);
        if (got.size() != want.size()) return false;
        worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            worst = std::max({worst, std::abs(got[i].r - want[i].r), std::abs(got[i].g - want[i].g),
                              std::abs(got[i].b - want[i].b)});
        return worst <= 10;
    }, "preview-picture");
    EXPECT_TRUE(seen) << "largest block difference " << worst << " (kept as preview-picture.png)";
}

TEST_F(ClipViewOnScreen, TrimByHandSavesTheChosenPart) {
    open_clip_page("trim");
    if (HasFatalFailure()) return;
    const ui::ClipViewLayout l = clip_page_layout();
    const ui::Rect& track = l.track;

    const float y = track.center().y;
    const double want_start = 2, want_end = 7;
    drag({track.min.x, y}, {ui::track_x(want_start, track, kClipSeconds), y});
    ASSERT_TRUE(wait_for_picture([&](const fs::path& png) {
        return violet(pixel(png, ui::track_x(want_start, track, kClipSeconds) + 4, track.min.y + 4));
    }, "trim-left")) << "the left handle follows the pointer";
    drag({track.max.x, y}, {ui::track_x(want_end, track, kClipSeconds), y});
    ASSERT_TRUE(wait_for_picture([&](const fs::path& png) {
        return violet(pixel(png, ui::track_x(want_end, track, kClipSeconds) + 4, track.min.y + 4));
    }, "trim-right")) << "the right handle follows the pointer";

    screen->click_at(l.details.min.x + 160, l.first_button_y + 50 + 21);
    ASSERT_TRUE(test::wait_until([&] { return trimmed_clips().size() == 1; }, 60s, 200ms))
        << "a \"… (gekürzt).mp4\" appears";
    const fs::path out = trimmed_clips().front();
    EXPECT_EQ(out.filename().string(), "Sprung 2026-06-01 10-00-00 (gekürzt).mp4");
    // The file is moved into place whole; give the side file a moment.
    ASSERT_TRUE(test::wait_until([&] { return test::decode_errors(out).empty(); }, 10s, 200ms))
        << test::decode_errors(out);
    const double duration = test::number(test::probe(out)["format"]["duration"]);
    const double gop = static_cast<double>(kGopPictures) / kFps;
    EXPECT_NEAR(duration, want_end - want_start, gop + 0.1) << "the selection within one GOP";
    EXPECT_TRUE(fs::exists(clip)) << "the source stays";
    EXPECT_TRUE(program->running());
}

}  // namespace
}  // namespace reelvane
