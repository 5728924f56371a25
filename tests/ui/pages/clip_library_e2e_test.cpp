// The clip library in the real program on the test session's Xvfb (Mesa
// llvmpipe): the screenshot walk's library, context-menu and rename
// pictures probed by ImageMagick at the points the layout puts things, and
// a delete driven by xdotool: a secondary click on the first card,
// "Löschen", Return. A clip that a folder took the place of after the scan
// is not deleted and keeps its side file.

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "core/clip_files.hpp"
#include "ui/pages/clip_context_menu.hpp"
#include "ui/pages/clip_list.hpp"
#include "ui/pages/clips_page.hpp"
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

using test::pixel;
using test::Rgb;

// The library page's layout in window points (the content scale is 1 on
// Xvfb): the chrome's content area, the frame's margins (34 left, 30 on
// top), the page heading (title 28 - 2 + subtitle 13.5, then the item
// spacing of 4), and the page's own rows.
struct LibraryLayout {
    float left = 0, width = 0;
    ui::ClipsBodyRows rows;
    ui::Rect card(std::size_t k) const {
        const ClipGridMetrics m = clip_grid_metrics(width);
        const float x = left + static_cast<float>(k) * (m.card_width + kClipGridGap);
        return ui::Rect::from_size({x, rows.grid_top}, {m.card_width, m.row_height});
    }
    float thumb_height() const { return clip_grid_metrics(width).thumb_height; }
};
LibraryLayout library_layout() {
    const ui::ChromeGeometry g = ui::chrome_geometry(ui::Rect{{0, 0}, {kWindowW, kWindowH}}, false);
    LibraryLayout l;
    l.left = g.content.min.x + 34;
    l.width = ui::page_width(g.content.width());
    l.rows = ui::clips_body_rows(g.content.min.y + 30 + 39.5f + 4, false);
    return l;
}

class ClipLibraryOnScreen : public test::ProgramOnScreen {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_session({"import"}));
        screen = std::make_unique<test::ProgramScreen>(*session);
        // No recording: the page is all this test looks at.
        write_settings();
        const std::uint64_t now = unix_now();
        newer = clips / "Neuer Clip 2026-06-01 10-00-00.mp4";
        older = clips / "Alter Clip 2026-06-01 09-00-00.mp4";
        const test::ClipSpec small{.seconds = 2, .size = "160x120"};
        ASSERT_NO_FATAL_FAILURE(
            add_clip(newer, small, {.title = "Neuer Clip", .game_id = "desktop", .game = "Desktop", .created = now - 60}));
        ASSERT_NO_FATAL_FAILURE(
            add_clip(older, small, {.title = "Alter Clip", .game_id = "desktop", .game = "Desktop", .created = now - 120}));
    }

    std::string tool(std::vector<std::string> argv) { return screen->tool(std::move(argv)); }
    bool find_window() { return screen->find_window(); }
    // Until the picture shows what the predicate looks for; the last picture
    // is kept among the test pictures as `keep_as`.
    bool wait_for_picture(const std::function<bool(const fs::path&)>& pred, std::chrono::seconds timeout = 30s,
                          std::string_view keep_as = "fenster") {
        return screen->wait_for_picture(pred, "clip_library", keep_as, timeout);
    }
    void click_at(float x, float y, int button) { screen->click_at(x, y, button); }
    // A loaded machine may draw a frame so late that a click goes by unseen:
    // the click is given again until the picture shows its effect.
    bool click_until(float x, float y, int button, const std::function<bool(const fs::path&)>& shown) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            click_at(x, y, button);
            if (wait_for_picture(shown, 15s)) return true;
        }
        return false;
    }

    // Secondary click on the first card, "Löschen" in the menu, Return.
    void delete_first_card_by_hand() {
        const LibraryLayout l = library_layout();
        const ui::Rect card = l.card(0);
        const ImVec2 at{card.min.x + 60, card.min.y + 40};
        const ui::Rect menu = ui::clip_menu_box(at, 6, ui::Rect{{0, 0}, {kWindowW, kWindowH}});
        ASSERT_TRUE(click_until(at.x, at.y, 3, [&](const fs::path& png) {
            return pixel(png, menu.max.x - 12, menu.min.y + 24).near(0x16, 0x15, 0x24);
        })) << "the menu opens at the pointer";
        // "Löschen": the sixth item, below the separator.
        const ui::Rect box = ui::Rect::from_center({kWindowW / 2, kWindowH / 2}, {420, 200});
        ASSERT_TRUE(click_until(menu.min.x + 70, menu.min.y + 6 + 5 * 36 + 9 + 18, 1, [&](const fs::path& png) {
            return pixel(png, box.max.x - 30, box.min.y + 30).near(0x12, 0x12, 0x1e);
        })) << "the confirmation is shown";
        // Dear ImGui 1.86 reads key states once per frame: a press and release
        // within one frame would go unseen.
        tool({"xdotool", "keydown", "Return"});
        std::this_thread::sleep_for(300ms);
        tool({"xdotool", "keyup", "Return"});
    }

    fs::path newer, older;
    std::unique_ptr<test::ProgramScreen> screen;
};

TEST_F(ClipLibraryOnScreen, ScreenshotWalkShowsTheLibraryTheMenuAndTheRenameDialog) {
    const fs::path shots = session->root() / "shots";
    ASSERT_NO_FATAL_FAILURE(run_screenshot_walk(shots, "clip_library", {"0-clips.png", "1-menu.png", "2-rename.png"}));
    const LibraryLayout l = library_layout();

    const fs::path library = shots / "0-clips.png";
    ASSERT_TRUE(fs::exists(library));
    EXPECT_TRUE(pixel(library, l.left + 5, l.rows.chips_top + 16).near(255, 255, 255)) << "the chip \"Alle\" is chosen";
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const ui::Rect card = l.card(k);
        const float mid = card.min.y + l.thumb_height() / 2;
        const Rgb border = pixel(library, card.min.x, mid);
        const Rgb outside = pixel(library, card.min.x - 3, mid);
        EXPECT_GT(border.brightness(), outside.brightness() + 12) << border << " against " << outside;
    }
    const Rgb beyond = pixel(library, l.card(2).min.x + 20, l.card(2).min.y + 40);
    EXPECT_LT(beyond.brightness(), 60) << "no third card";

    const fs::path menu_png = shots / "1-menu.png";
    ASSERT_TRUE(fs::exists(menu_png));
    const ui::Rect menu = ui::clip_menu_box({420, 600}, 6, ui::Rect{{0, 0}, {kWindowW, kWindowH}});
    EXPECT_EQ(menu.min.y, 600 - 237) << "opens upwards";
    EXPECT_TRUE(pixel(menu_png, menu.max.x - 12, menu.min.y + 24).near(0x16, 0x15, 0x24)) << pixel(menu_png, menu.max.x - 12, menu.min.y + 24);
    EXPECT_TRUE(pixel(menu_png, menu.max.x - 12, menu.max.y - 14).near(0x16, 0x15, 0x24));
    EXPECT_FALSE(pixel(menu_png, menu.max.x - 12, menu.max.y + 30).near(0x16, 0x15, 0x24)) << "not below (420, 600)";

    const fs::path rename_png = shots / "2-rename.png";
    ASSERT_TRUE(fs::exists(rename_png));
    const ui::Rect box = ui::Rect::from_center({kWindowW / 2, kWindowH / 2}, {440, 214});
    EXPECT_TRUE(pixel(rename_png, box.max.x - 30, box.min.y + 30).near(0x12, 0x12, 0x1e)) << "the dialog's box";
    EXPECT_FALSE(pixel(rename_png, menu.max.x - 12, menu.min.y + 24).near(0x16, 0x15, 0x24)) << "the menu is closed";
    // The backdrop darkens the page: the white chip is grey now.
    EXPECT_LT(pixel(rename_png, l.left + 5, l.rows.chips_top + 16).brightness(), 3 * 200);
}

TEST_F(ClipLibraryOnScreen, DeleteByHandAndAFolderInAClipsPlace) {
    ASSERT_NO_FATAL_FAILURE(start_plain());
    ASSERT_TRUE(find_window());
    const LibraryLayout l = library_layout();
    // The clips are listed once the chips are there.
    ASSERT_TRUE(wait_for_picture(
        [&](const fs::path& png) { return pixel(png, l.left + 5, l.rows.chips_top + 16).near(255, 255, 255); }, 60s));

    delete_first_card_by_hand();
    ASSERT_TRUE(test::wait_until([&] { return !fs::exists(newer); }, 15s, 100ms)) << "the newest clip is deleted";
    EXPECT_FALSE(fs::exists(clip_meta_path(newer)));
    EXPECT_FALSE(fs::exists(clip_thumb_path(newer)));
    EXPECT_FALSE(fs::exists(clip_side_path(newer, SideFile::waveform)));
    EXPECT_TRUE(fs::exists(older));

    // The list read after that delete still holds the older clip; now a
    // folder with contents takes its place, which unlink cannot remove even
    // for root.
    std::this_thread::sleep_for(1500ms);
    fs::remove(older);
    test::write_text(older / "inhalt.txt", "bleibt");
    delete_first_card_by_hand();
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(fs::exists(older / "inhalt.txt"));
    EXPECT_TRUE(fs::exists(clip_meta_path(older))) << "no side file is touched when the clip stays";
    EXPECT_TRUE(program->running());
}

}  // namespace
}  // namespace reelvane
