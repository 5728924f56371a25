// Atomic replacement and no-replace renames.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/atomic_file.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;

// Counts the direct children of a folder and does not descend. A temporary file left beside the
// target would therefore show up as a second entry.
std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(AtomicFile, ReplacesWholeFileWithMode) {
    test::TempDir dir;
    const auto target = dir / "settings.json";
    ASSERT_TRUE(write_file_atomic(target, "alt").has_value());
    // The second write hits an existing file and must change both its text and its mode; the 0777
    // mask below strips the file type bits from st_mode.
    ASSERT_TRUE(write_file_atomic(target, "neu", 0600).has_value());
    EXPECT_EQ(test::read_text(target), "neu");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(dir.path()), 1u) << "no temporary file left behind";
}

TEST(AtomicFile, FailedReplaceKeepsOldAndLeavesNoTemp) {
    test::TempDir dir;
    const auto target = dir / "busy";
    fs::create_directories(target / "inhalt");  // rename onto a non-empty folder fails
    const auto result = write_file_atomic(target, "x");
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("busy"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(target / "inhalt"));
    // Only "busy" itself may remain here. Its content is not counted, so a 2 would mean the failed
    // rename left its temporary file.
    EXPECT_EQ(entries(dir.path()), 1u);
    // A parent folder that does not exist is an error; the write does not create it.
    EXPECT_FALSE(write_file_atomic(dir / "fehlt" / "x", "y").has_value());
}

TEST(AtomicFile, RenameNoReplaceRefusesExistingTarget) {
    test::TempDir dir;
    test::write_text(dir / "a.part.mp4", "neu");
    test::write_text(dir / "a.mp4", "alt");
    const auto clash = rename_no_replace(dir / "a.part.mp4", dir / "a.mp4");
    ASSERT_FALSE(clash.has_value());
    EXPECT_EQ(clash.error(), std::errc::file_exists);
    EXPECT_EQ(test::read_text(dir / "a.mp4"), "alt");
    // Works only if the refused rename left its source in place, so this also checks that.
    ASSERT_TRUE(rename_no_replace(dir / "a.part.mp4", dir / "a (2).mp4").has_value());
    EXPECT_EQ(test::read_text(dir / "a (2).mp4"), "neu");
    EXPECT_FALSE(fs::exists(dir / "a.part.mp4"));
}

TEST(AtomicFile, CappedRead) {
    test::TempDir dir;
    test::write_text(dir / "f", std::string(100, 'x'));
    // The cap is inclusive: 100 bytes pass a cap of 100, while a cap of 99 gives an error instead
    // of a shortened text.
    EXPECT_EQ(read_file_capped(dir / "f", 100)->size(), 100u);
    EXPECT_FALSE(read_file_capped(dir / "f", 99).has_value());
    EXPECT_FALSE(read_file_capped(dir / "missing", 99).has_value());
}

}  // namespace
}  // namespace reelvane
