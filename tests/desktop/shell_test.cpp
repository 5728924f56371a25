// What the opener may see, and file URIs both ways.

#include <gtest/gtest.h>

#include "desktop/shell.hpp"

namespace reelvane {
namespace {

// Checks the pure text rules behind the shell actions: which targets may be opened, how paths and
// file URIs convert into each other, and how extensions become glob patterns. Nothing is launched,
// so each case is a direct call compared with a table or literal.
TEST(ShellOpen, OnlyAbsolutePathsAndWebLinks) {
    const struct {
        const char* text;
        bool open;
    } cases[] = {
        {"/home/mia/Videos/Reelvane/clip.mp4", true},
        {"/home/mia/a b/$(touch x);c.mp4", true},
        {"https://clips.example.org/c/42", true},
        {"HTTP://clips.example.org/", true},
        {"https://", false},
        {"ftp://files.example.org/clip.mp4", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"--help", false},
        {"clip.mp4", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_openable_target(c.text), c.open);
    }
    // The explicit length of 8 keeps the NUL and the b after it. Cut at the NUL, the text would be
    // the acceptable path /tmp/a.
    EXPECT_FALSE(is_openable_target(std::string("/tmp/a\0b", 8)));
}

TEST(FileUri, EncodesAndDecodesLocalPaths) {
    EXPECT_EQ(file_uri("/home/mia/My Clip.mp4"), "file:///home/mia/My%20Clip.mp4");
    // The percent sign must be escaped too, or decoding would be ambiguous. The ä takes two
    // escapes because its UTF-8 form has two bytes.
    EXPECT_EQ(file_uri("/a/100%#?ä"), "file:///a/100%25%23%3F%C3%A4");
    for (const char* path : {"/home/mia/My Clip.mp4", "/a/100%#?ä", "/a/$(x);'\"/\\"})
        EXPECT_EQ(path_from_file_uri(file_uri(path)), std::filesystem::path(path)) << path;

    // An empty host and localhost both mean this machine. Another host, another scheme, a broken
    // or short escape and an encoded NUL give no path.
    const struct {
        const char* uri;
        std::optional<std::filesystem::path> path;
    } cases[] = {
        {"file:///tmp/My%20Clip.mp4", "/tmp/My Clip.mp4"},
        {"file://localhost/tmp/x", "/tmp/x"},
        {"FILE:///tmp/x", "/tmp/x"},
        {"file://nas/share/x", std::nullopt},
        {"sftp://host/tmp/x", std::nullopt},
        {"file:///tmp/%zz", std::nullopt},
        {"file:///tmp/%2", std::nullopt},
        {"file:///tmp/a%00b", std::nullopt},
        {"file:", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(path_from_file_uri(c.uri), c.path);
    }
}

TEST(FileFilter, PatternTextAndItsGlobs) {
    const std::vector<std::string> video = {"mp4", "mkv", "webm", "mov"};
    EXPECT_EQ(file_filter_pattern(video), "*.mp4;*.mkv;*.webm;*.mov");
    EXPECT_EQ(split_filter_pattern("*.mp3;*.wav"), (std::vector<std::string>{"*.mp3", "*.wav"}));
    EXPECT_TRUE(split_filter_pattern("").empty());
}

}  // namespace
}  // namespace reelvane
