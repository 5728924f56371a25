// The share panel's states and the update dialog's phases as the window's
// toolkit draws them under Xvfb and llvmpipe (tests/tools/modal_pictures):
// each picture against its reference in tests/data/modal, and the colours
// ImageMagick reads at the points the layout puts the labels, the errors
// and the progress bars.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ui/pages/share_panel.hpp"
#include "ui/pages/update_dialog.hpp"
#include "support/harness.hpp"
#include "support/image_compare.hpp"
#include "support/media_tools.hpp"
#include "support/screen_probe.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::pixel;

const ImVec2 kScreen{1280, 800};

constexpr const char* kPictures[] = {"share-0.png",  "share-1.png",        "share-1-half.png", "share-2.png",
                                     "share-3.png",  "update-0.png",       "update-0-notes.png", "update-1.png",
                                     "update-2.png", "update-3.png"};

// The empty track: white veil 20 on the box's #12121e.
bool is_track(const test::Rgb& c) { return c.near(96, 96, 107, 6); }
// The accent gradient: violet to pink, far more red and blue than green.
bool is_gradient(const test::Rgb& c) { return c.r > 160 && c.g < 110 && c.b > 140; }

bool has_colour(const fs::path& png, const ui::Rect& area, int r, int g, int b) {
    return test::area_has_colour(png, area.min.x, area.min.y, area.width(), area.height(), {r, g, b});
}

class ModalPictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* tool : {"convert", "compare"}) {
            auto ok = test::require_program(tool);
            ASSERT_TRUE(ok) << ok.error();
        }
        auto started = test::TestSession::start({.x = true});
        ASSERT_TRUE(started) << started.error();
        session_ = started->release();
        out_ = new fs::path(session_->root() / "bilder");
        fs::create_directories(*out_);
        auto run = session_->run({test::tool_path("modal_pictures").string(), out_->string()}, 180s);
        ASSERT_TRUE(run) << run.error();
        ASSERT_EQ(run->exit_code, 0) << run->err;
        const fs::path keep = test::picture_output_dir("modal_pictures");
        for (const char* name : kPictures)
            fs::copy_file(*out_ / name, keep / name, fs::copy_options::overwrite_existing);
    }
    static void TearDownTestSuite() {
        delete session_;
        delete out_;
        session_ = nullptr;
        out_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(session_ && out_) << "the pictures were not drawn"; }
    static fs::path picture(const char* name) { return *out_ / name; }

    static inline test::TestSession* session_ = nullptr;
    static inline fs::path* out_ = nullptr;
};

TEST_F(ModalPictures, EachMatchesItsReference) {
    for (const char* name : kPictures) {
        SCOPED_TRACE(name);
        auto same = test::compare_with_golden(picture(name), fs::path(REELVANE_TEST_DATA) / "modal" / name, 4.0, 2560);
        EXPECT_TRUE(same) << same.error();
    }
}

TEST_F(ModalPictures, ShareColoursSitWhereTheLayoutPutsThem) {
    const ui::ShareLayout l = ui::share_layout(kScreen);
    const ui::Rect label{{l.label.x, l.label.y - 5}, {l.label.x + 90, l.label.y + 5}};
    for (const char* name : {"share-0.png", "share-1.png", "share-2.png", "share-3.png"})
        EXPECT_TRUE(has_colour(picture(name), label, 0xc8, 0xaa, 0xff)) << "\"LINK ERSTELLEN\"";
    const ui::Rect error{{l.content_x, l.state_top}, {l.content_x + 250, l.state_top + 14}};
    EXPECT_TRUE(has_colour(picture("share-3.png"), error, 0xff, 0x6b, 0x80)) << "the upload error";
    EXPECT_FALSE(has_colour(picture("share-0.png"), error, 0xff, 0x6b, 0x80)) << "no error before an upload";

    // Before the first progress report the bar shows its 1 % stub (4.24
    // points): gradient at its very start, the track right after it.
    const fs::path connecting = picture("share-1.png");
    const test::Rgb stub = pixel(connecting, l.track.min.x + 2, l.track.center().y);
    const test::Rgb track = pixel(connecting, l.track.min.x + 12, l.track.center().y);
    EXPECT_TRUE(is_gradient(stub)) << "stub " << stub;
    EXPECT_TRUE(is_track(track)) << "track " << track;
    const fs::path half = picture("share-1-half.png");
    EXPECT_TRUE(is_gradient(pixel(half, l.track.min.x + 200, l.track.center().y))) << "half the bar is filled";
    const test::Rgb beyond = pixel(half, l.track.min.x + 230, l.track.center().y);
    EXPECT_TRUE(is_track(beyond)) << "beyond the half is the track: " << beyond;

    // The close button is drawn in every state the test program shows but the upload.
    const ui::Rect close{{l.box.max.x - 36, l.box.min.y + 20}, {l.box.max.x - 20, l.box.min.y + 36}};
    EXPECT_TRUE(has_colour(picture("share-0.png"), close, 0xa6, 0xa6, 0xac));
    EXPECT_FALSE(has_colour(picture("share-1.png"), close, 0xa6, 0xa6, 0xac)) << "no close button while uploading";
}

TEST_F(ModalPictures, UpdateColoursSitWhereTheLayoutPutsThem) {
    const ui::UpdateLayout l = ui::update_layout(kScreen, 0);
    const ui::Rect label{{l.cx - 40, l.label_y - 5}, {l.cx + 40, l.label_y + 5}};
    for (const char* name : {"update-0.png", "update-1.png", "update-2.png", "update-3.png"})
        EXPECT_TRUE(has_colour(picture(name), label, 0xc8, 0xaa, 0xff)) << name;
    const ui::Rect error{{l.cx - 150, l.y - 6}, {l.cx + 150, l.y + 6}};
    EXPECT_TRUE(has_colour(picture("update-3.png"), error, 0xff, 0x6b, 0x80)) << "the error line";
    // The notes push the box up and the button down.
    const ui::UpdateLayout noted = ui::update_layout(kScreen, 32);
    EXPECT_TRUE(is_gradient(pixel(picture("update-0-notes.png"), noted.cx + 100, noted.y + 24))) << "button below the notes";
    // Installing: the segment at s = 0.5 lies over the track's middle only.
    const float mid = l.y + 12;
    EXPECT_TRUE(is_gradient(pixel(picture("update-2.png"), l.content_left + 190, mid)));
    for (const float x : {l.content_left + 40, l.content_right - 40}) {
        const test::Rgb empty = pixel(picture("update-2.png"), x, mid);
        EXPECT_TRUE(is_track(empty)) << "the track is empty at " << x << ": " << empty;
    }
}

}  // namespace
}  // namespace reelvane
