// Keeping a temporary clip rewrites only its expiry, and only over a side
// file that was read cleanly (or is missing).

#include "ui/library_services.hpp"

#include <gtest/gtest.h>

#include "app/settings_store.hpp"
#include "core/clip_files.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

// Runs keep_clip against a real temporary folder that the stored settings name as the save folder.
// Each test starts with a one-byte clip and no side file, sets up its own side file state, then
// checks both the returned result and what is on disk.
class ClipFolder : public ::testing::Test {
protected:
    void SetUp() override {
        Settings s = settings_default();
        s.save_dir = dir.path().string();
        settings.store(s);
        clip = dir / "Clip 2026-06-01 10-00-00.mp4";
        test::write_text(clip, "x");
    }
    test::TempDir dir;
    SettingsStore settings{settings_default()};
    std::filesystem::path clip;
};

TEST_F(ClipFolder, KeepClearsOnlyTheExpiry) {
    Meta m;
    m.title = "Mein Titel";
    m.game_id = "rl";
    m.game = "Rocket League";
    m.duration = 12;
    m.created = 1000;
    m.expires = 5000;
    ASSERT_TRUE(write_clip_meta(clip, m));
    auto kept = keep_clip(settings, clip, {});
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept->expires, 0u);
    EXPECT_EQ(kept->path, clip.string());
    // A copy with only the expiry zeroed: comparing whole records also catches a lost title or a
    // changed duration of 12.
    Meta want = m;
    want.expires = 0;
    EXPECT_EQ(read_clip_meta(clip), want);
}

TEST_F(ClipFolder, KeepWithoutSideFileWritesOne) {
    auto kept = keep_clip(settings, clip, [](const std::filesystem::path&) { return std::optional<double>(7); });
    ASSERT_TRUE(kept) << kept.error();
    // An expiry of 0 alone would not prove that a file was written; the state does.
    const MetaRead read = read_clip_meta_checked(clip);
    EXPECT_EQ(read.state, MetaReadState::clean);
    EXPECT_EQ(read.meta.expires, 0u);
}

TEST_F(ClipFolder, KeepRefusesUnreadableSideFilesAndClipsOutsideTheFolder) {
    // Cut off inside "true" and without its closing brace, so it cannot parse as JSON.
    const std::string broken = R"({"title": "Mein Titel", "fav": tru)";
    std::filesystem::create_directories(clip_meta_path(clip).parent_path());
    test::write_text(clip_meta_path(clip), broken);
    auto kept = keep_clip(settings, clip, {});
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error(), "Die Infodatei des Clips ist beschädigt");
    // The refusal must leave the damaged text exactly as it was.
    EXPECT_EQ(test::read_text(clip_meta_path(clip)), broken);

    // The clip exists here, so a missing file cannot explain the refusal.
    test::TempDir other;
    const auto outside = other / "x.mp4";
    test::write_text(outside, "x");
    EXPECT_FALSE(keep_clip(settings, outside, {}));
    EXPECT_FALSE(std::filesystem::exists(clip_meta_path(outside)));
}

}  // namespace
}  // namespace reelvane
