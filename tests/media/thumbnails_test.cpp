// Thumbnails: their size rule, and JPEGs of clips made by Debian's ffmpeg,
// checked with ImageMagick.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "media/thumbnails.hpp"
#include "support/media_tools.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;

TEST(ThumbnailHeight, FollowsTheSourceShapeEvenAndAtLeastTwo) {
    // The height is 480 × h / w, rounded down to an even number: 1080x1920 gives 853.3 and so 852,
    // 480x481 gives 480. 1000x3 would be 1.44 and is raised to 2. With a zero side there is no
    // shape to follow, so no height.
    const struct {
        std::uint32_t w, h;
        std::optional<std::uint32_t> want;
    } cases[] = {
        {1920, 1080, 270}, {1080, 1920, 852}, {4, 1, 120}, {100000, 1, 2}, {1000, 3, 2},
        {480, 481, 480},   {0, 1080, std::nullopt}, {1920, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(thumbnail_height(c.w, c.h), c.want);
    }
}

// Blue pictures for the first `blue` seconds, red after, `total` seconds long.
void blue_then_red(const fs::path& out, const std::string& size, double blue, double total) {
    // The concat filter joins the two inputs end to end, so red starts at `blue` seconds. `total`
    // must be greater than `blue` for a red part to exist.
    test::ffmpeg({"-f", "lavfi", "-i", fmt::format("color=c=blue:s={}:r=30:d={}", size, blue), "-f", "lavfi", "-i",
                  fmt::format("color=c=red:s={}:r=30:d={}", size, total - blue), "-filter_complex",
                  "[0:v][1:v]concat=n=2:v=1[v]", "-map", "[v]", "-c:v", "libx264", "-pix_fmt", "yuv420p", out.string()});
}

class Snapshot : public ::testing::Test {
protected:
    test::TempDir dir{"reelvane-thumb"};
};

TEST_F(Snapshot, TakesTheFirstPictureAtOrAfterOneSecondAt480Wide) {
    // At 30 pictures a second the first red one sits at 1.0 s, so a pick one picture early comes
    // out blue. The third clip has 12 blue and 3 red pictures and ends at 0.5 s, so red shows that
    // its end was taken. Its height is 480 × 240 / 320 = 360, an enlargement.
    const struct {
        const char* name;
        std::string size;
        double blue, total;
        int height;
    } cases[] = {
        {"landscape", "1920x1080", 1.0, 1.5, 270},
        {"portrait", "1080x1920", 1.0, 1.5, 852},
        {"shorter than a second: the last picture", "320x240", 0.4, 0.5, 360},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clip = dir / "clip.mp4";
        const auto jpg = dir / "clip.jpg";
        blue_then_red(clip, c.size, c.blue, c.total);
        auto ok = snapshot_jpg(clip, jpg);
        ASSERT_TRUE(ok) << ok.error();
        const auto img = test::identify_image(jpg);
        EXPECT_EQ(img.format, "JPEG");
        EXPECT_EQ(img.width, 480);
        EXPECT_EQ(img.height, c.height);
        // Bounds instead of exact colours, because video coding and JPEG can both shift pure red a
        // little.
        EXPECT_GT(img.red, 200);
        EXPECT_LT(img.blue, 40);
    }
}

TEST_F(Snapshot, ReplacesTheTargetOnlyWithACompleteThumbnail) {
    const auto jpg = dir / "t.jpg";
    test::write_text(jpg, "old thumbnail");
    test::write_text(dir / "notes.txt", "not a clip");
    test::ffmpeg({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac", (dir / "sound.m4a").string()});

    auto text = snapshot_jpg(dir / "notes.txt", jpg);
    ASSERT_FALSE(text);
    EXPECT_TRUE(text.error().starts_with("Vorschaubild: ")) << text.error();
    auto sound = snapshot_jpg(dir / "sound.m4a", jpg);
    ASSERT_FALSE(sound);
    EXPECT_EQ(sound.error(), "Vorschaubild: keine Videospur in der Datei");
    auto missing = snapshot_jpg(dir / "gone.mp4", jpg);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("Vorschaubild: Datei öffnen: ")) << missing.error();
    // Read once after all three failures, so none of them may have touched the target.
    EXPECT_EQ(test::read_text(jpg), "old thumbnail");

    blue_then_red(dir / "clip.mp4", "320x240", 1.0, 1.2);
    ASSERT_TRUE(snapshot_jpg(dir / "clip.mp4", jpg));
    EXPECT_EQ(test::identify_image(jpg).width, 480);
    // Runs after the failures and the success, so a temporary file left in the directory by any of
    // the four calls is found.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(e.path().filename().string().find(".tmp-") != std::string::npos) << e.path();
}

}  // namespace
}  // namespace reelvane
