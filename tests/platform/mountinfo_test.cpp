// The mount point of a folder from a mountinfo text: whole components only,
// the deepest mount wins, escaped blanks decoded.

#include <gtest/gtest.h>

#include "platform/mountinfo.hpp"
#include "support/temp_dir.hpp"

namespace reelvane::platform {
namespace {

// A root, a "/home" and a "/home2" beside it, a data disk with a blank in
// its name, and a malformed line.
constexpr std::string_view kMountinfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "30 22 8:2 / /home rw,relatime shared:2 - ext4 /dev/sda2 rw\n"
    "31 22 8:3 / /home2 rw,relatime shared:3 - ext4 /dev/sda3 rw\n"
    "32 22 8:4 / /mnt/Meine\\040Spiele rw,relatime shared:4 - ext4 /dev/sdb1 rw\n"
    "33 30 0:40 / /home/mira/.cache rw,nosuid shared:5 - tmpfs tmpfs rw\n"
    "kaputt\n";

TEST(Mountinfo, DeepestMountByWholeComponents) {
    const struct {
        const char* path;
        const char* mount;
    } cases[] = {
        {"/home/mira/Videos/Reelvane", "/home"},
        {"/home2/mira/Clips", "/home2"},
        {"/homeless/x", "/"},
        {"/home", "/home"},
        {"/home/mira/.cache/thumbs", "/home/mira/.cache"},
        {"/home/mira/.cachet", "/home"},
        {"/mnt/Meine Spiele/Clips", "/mnt/Meine Spiele"},
        {"/mnt/Meine", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(mount_point_of(kMountinfo, c.path), c.mount) << c.path;
}

TEST(Mountinfo, LaterMountOverTheSamePlaceCounts) {
    const std::string text = std::string(kMountinfo) + "40 30 0:50 / /home rw - tmpfs over rw\n";
    EXPECT_EQ(mount_point_of(text, "/home/mira"), "/home");
    EXPECT_EQ(parse_mount_points(text).back(), "/home");
}

TEST(Mountinfo, EscapesAndBrokenLines) {
    EXPECT_EQ(decode_mount_escapes("/a\\040b\\011c\\134d\\012e"), "/a b\tc\\d\ne");
    EXPECT_EQ(decode_mount_escapes("/x\\04"), "/x\\04");    // cut short: kept as written
    EXPECT_EQ(decode_mount_escapes("/x\\089"), "/x\\089");  // not octal
    EXPECT_EQ(parse_mount_points(kMountinfo).size(), 5u);  // "kaputt" skipped
    EXPECT_EQ(mount_point_of("", "/home"), std::nullopt);
    EXPECT_EQ(mount_point_of("1 2 3 4 relative rw - x y z\n", "/home"), std::nullopt);
}

TEST(Mountinfo, RealFolderFollowsLinksToItsFileSystem) {
    test::TempDir dir;
    // The temp folder lies on some mount of this machine; "/" at worst.
    const auto m = mount_point_of_folder(dir.path());
    ASSERT_TRUE(m);
    EXPECT_TRUE(std::filesystem::path(*m).is_absolute());
    // A folder that does not exist yet resolves through its existing parent.
    EXPECT_EQ(mount_point_of_folder(dir.path() / "neu" / "Clips"), m);
}

}  // namespace
}  // namespace reelvane::platform
