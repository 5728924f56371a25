// Opening files that someone else may have put in our folders: a FIFO or a
// device is refused without the open waiting for a writer, a link only where
// links are refused, a file above the cap before it is read.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/regular_file.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using platform::FileRules;
using platform::Links;

// make creates the file in the given folder and returns the path to open, which may lie elsewhere,
// as with /dev/zero.
struct Case {
    const char* name;
    std::function<fs::path(const fs::path& dir)> make;
    Links links;
    bool opens;
    const char* refusal;  // the log text when refused; "" = the system's text
};

TEST(RegularFile, RefusesWhatWouldBlockOrIsNotOurs) {
    const Case cases[] = {
        {"a plain file", [](const fs::path& d) { test::write_text(d / "f", "abc"); return d / "f"; }, Links::refuse, true, ""},
        {"a FIFO without a writer", [](const fs::path& d) { ::mkfifo((d / "p").c_str(), 0600); return d / "p"; },
         Links::follow, false, "keine gewöhnliche Datei"},
        {"a directory", [](const fs::path& d) { fs::create_directory(d / "dir"); return d / "dir"; }, Links::follow, false,
         "keine gewöhnliche Datei"},
        {"a character device", [](const fs::path&) { return fs::path("/dev/zero"); }, Links::follow, false,
         "keine gewöhnliche Datei"},
        {"a link where links are refused",
         [](const fs::path& d) {
             test::write_text(d / "target", "abc");
             fs::create_symlink(d / "target", d / "link");
             return d / "link";
         },
         Links::refuse, false, "symbolischer Link"},
        {"a link where links are normal",
         [](const fs::path& d) {
             test::write_text(d / "target", "abc");
             fs::create_symlink(d / "target", d / "link");
             return d / "link";
         },
         Links::follow, true, ""},
        {"a link to a FIFO",
         [](const fs::path& d) {
             ::mkfifo((d / "p").c_str(), 0600);
             // The link itself is allowed here, so the refusal comes from the kind of file it
             // leads to.
             fs::create_symlink(d / "p", d / "link");
             return d / "link";
         },
         Links::follow, false, "keine gewöhnliche Datei"},
        {"a link loop",
         [](const fs::path& d) {
             // Neither target has to exist when its link is made, so the two can point at each
             // other. Following them fails in the system call, hence the empty refusal text.
             fs::create_symlink(d / "b", d / "a");
             fs::create_symlink(d / "a", d / "b");
             return d / "a";
         },
         Links::follow, false, ""},
        {"above the cap", [](const fs::path& d) { test::write_text(d / "big", std::string(11, 'x')); return d / "big"; },
         Links::refuse, false, "Datei größer als 10 Bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, since the cases reuse names such as "target", "link" and
        // "p".
        test::TempDir dir;
        const fs::path path = c.make(dir.path());
        // With a cap of 10 bytes, "abc" passes with 3 and "big" fails with 11.
        auto file = platform::open_regular_file(path, FileRules{.max_bytes = 10, .links = c.links});
        EXPECT_EQ(file.has_value(), c.opens);
        if (file) {
            // Through a link this is the size of the target, not the length of the link's own
            // path.
            EXPECT_EQ(file->size, 3u);
            char buffer[8];
            // The buffer holds more than the file, so a result of 3 shows that the descriptor
            // still stands at the start of the content.
            EXPECT_EQ(::read(file->fd.get(), buffer, sizeof buffer), 3);
        } else {
            // A file that exists but is refused must not be reported as missing, and that includes
            // the link loop.
            EXPECT_FALSE(file.error().missing());
            // An empty refusal means the wording belongs to the system, so only the "(os error "
            // part is looked for.
            if (*c.refusal) EXPECT_EQ(file.error().text, c.refusal);
            else EXPECT_NE(file.error().text.find("(os error "), std::string::npos) << file.error().text;
        }
    }
}

TEST(RegularFile, MissingIsToldApartAndProcFilesReadToTheEnd) {
    test::TempDir dir;
    // The second path lacks its parent folder as well, and both must count as missing.
    for (const fs::path& missing : {dir / "fehlt", dir / "fehlt/tiefer"}) {
        auto file = platform::read_regular_file(missing, {.max_bytes = 10});
        ASSERT_FALSE(file.has_value());
        EXPECT_TRUE(file.error().missing()) << missing;
    }
    test::write_text(dir / "f", "x");
    // Here a plain file stands where a folder is needed. The test asks only for a failure and
    // leaves open whether it counts as missing.
    EXPECT_FALSE(platform::read_regular_file(dir / "f/unter", {.max_bytes = 10}).has_value());

    // /proc reports a size of 0: the content counts, and the cap still holds.
    auto stat = platform::read_regular_file("/proc/self/stat", {.max_bytes = 4096, .links = Links::follow});
    ASSERT_TRUE(stat.has_value()) << stat.error().text;
    // The line starts with the process id and the program name in parentheses, so a match shows
    // that real content was read despite the reported size of 0.
    EXPECT_TRUE(stat->starts_with(std::to_string(::getpid()) + " (")) << *stat;
    // The reported size of 0 is below any cap, so this limit can only take effect while the
    // content is being read.
    auto capped = platform::read_regular_file("/proc/self/stat", {.max_bytes = 5, .links = Links::follow});
    ASSERT_FALSE(capped.has_value());
    EXPECT_EQ(capped.error().text, "Datei größer als 5 Bytes");
}

}  // namespace
}  // namespace reelvane
