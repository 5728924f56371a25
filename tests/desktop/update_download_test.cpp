/*
 * Checks the steps between finding an update and installing it: fetching the file with progress
 * reports, making a version fit for a file name, preparing a private cache folder and copying the
 * running program. Downloads run against a loopback HTTPS server and return either the whole file
 * or an error text. The folder and copy tests work on real files in temporary directories and
 * check their permission bits.
 */
#include <stdlib.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "desktop/update_check.hpp"
#include "desktop/update_install.hpp"
#include "support/loopback_ca.hpp"

namespace reelvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class UpdateDownload : public test::LoopbackTls {
protected:
    struct Seen {
        Result<std::string> bytes;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    };
    static Seen download(const std::string& url) {
        // Starts as an error because the struct needs a value before the download assigns the real
        // one.
        Seen seen{std::unexpected(std::string()), {}};
        TransferProgress progress;
        seen.bytes = download_update(UpdateInfo{"0.6.17", "0.6.16", "", url, ""}, progress, trusting(update_http_client()),
                                     [&] { seen.progress.push_back(progress.load()); });
        return seen;
    }
};

TEST_F(UpdateDownload, WholeFileWithOrWithoutAStatedLength) {
    const std::string payload(700000, 'R');
    auto server = serve({
        {"/length", json::array({{{"body", payload}}})},
        {"/close", json::array({{{"body", payload}, {"framing", "close"}}})},
        {"/chunked", json::array({{{"body", payload}, {"framing", "chunked"}}})},
        {"/moved", json::array({{{"status", 302}, {"headers", {{"Location", "/length"}}}}})},
    });
    ASSERT_TRUE(server);
    const struct {
        const char* path;
        std::uint64_t total;
    } cases[] = {{"/length", 700000}, {"/close", 0}, {"/chunked", 0}, {"/moved", 700000}};
    // The total is 0 when the response states no length, as with the "close" and "chunked"
    // framings. After a redirect it is that of the final response.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto seen = download(server->url(c.path));
        ASSERT_TRUE(seen.bytes) << seen.bytes.error();
        EXPECT_EQ(*seen.bytes, payload);
        ASSERT_FALSE(seen.progress.empty());
        std::uint64_t last = 0;
        for (const auto& [done, total] : seen.progress) {
            EXPECT_EQ(total, c.total);
            // Starting from 0, this demands that the first report already counts some bytes and
            // that no report repeats or goes back.
            EXPECT_GT(done, last);
            last = done;
        }
        EXPECT_EQ(last, payload.size());
    }
}

TEST_F(UpdateDownload, FailureTexts) {
    // "/huge" states 600000000 bytes, above the limit of 536870912, but has a body of ten. The
    // expected text is the size error, so the stated length is enough to refuse it. "Abgebrochen"
    // marks failures after a successful response has begun, "fehlgeschlagen" those before.
    auto server = serve({
        {"/missing", json::array({{{"status", 404}, {"body", "weg"}}})},
        {"/cut", json::array({{{"body", std::string(100000, 'x')}, {"truncate", 5000}}})},
        {"/huge", json::array({{{"headers", {{"Content-Length", "600000000"}}}, {"framing", "close"}, {"body", "0123456789"}}})},
    });
    ASSERT_TRUE(server);
    const struct {
        std::string url;
        std::string want_prefix;
    } cases[] = {
        {server->url("/missing"), "Download fehlgeschlagen: Server antwortet mit 404 Not Found"},
        {server->url("/cut"), "Download abgebrochen: error reading response body: "},
        {server->url("/huge"), "Download abgebrochen: response body larger than 536870912 bytes"},
        {fmt::format("https://127.0.0.1:{}/x", test::closed_port()), "Download fehlgeschlagen: error sending request: "},
        {"file:///etc/hostname", "Download fehlgeschlagen: error sending request: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto seen = download(c.url);
        ASSERT_FALSE(seen.bytes);
        EXPECT_TRUE(seen.bytes.error().starts_with(c.want_prefix)) << seen.bytes.error();
    }
}

TEST(SanitizeVersion, OnlyFileNameSafeCharactersRemain) {
    // Replacement works byte by byte: "ä" is two bytes in UTF-8 and gives two underscores. Dots
    // stay and slashes do not, so "../../.bashrc" becomes a single path component.
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"0.6.17", "0.6.17"},
        {"1.0-rc_1+git", "1.0-rc_1+git"},
        {"../../.bashrc", ".._.._.bashrc"},
        {"1 2;3$(x)", "1_2_3__x_"},
        {"ä", "__"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_version_for_file_name(c.in), c.want) << c.in;
}

class PrivateUpdateFolder : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_CACHE_HOME", (dir_.path() / "cache").c_str(), 1); }
    static unsigned mode_of(const fs::path& p) {
        // Zeroed first, so a path that cannot be read gives mode 0 and fails the comparison with
        // 0700.
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 0777;
    }
    fs::path expected() const { return dir_.path() / "cache/Reelvane/update"; }
    test::TempDir dir_{"reelvane-cache"};
};

TEST_F(PrivateUpdateFolder, MadeOrNarrowedToOwnerOnly) {
    auto folder = update_folder();
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, expected());
    EXPECT_EQ(mode_of(*folder), 0700u);
    EXPECT_EQ(mode_of(folder->parent_path()), 0700u);

    // Widens the existing folder, so that the second call has to narrow it and not merely accept
    // it.
    fs::permissions(*folder, fs::perms(0777));
    ASSERT_TRUE(update_folder());
    EXPECT_EQ(mode_of(*folder), 0700u);
}

TEST_F(PrivateUpdateFolder, SomethingElseUnderTheNameIsRefused) {
    fs::create_directories(expected().parent_path());
    fs::create_directories(dir_.path() / "elsewhere");
    // The link leads to a real directory, so a check that followed links would accept it.
    fs::create_directory_symlink(dir_.path() / "elsewhere", expected());
    auto folder = update_folder();
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().find("Not a directory"), std::string::npos) << folder.error();

    // Removes the link itself, not the directory behind it, and frees the name for a plain file.
    fs::remove(expected());
    test::write_text(expected(), "x");
    EXPECT_FALSE(update_folder());
}

TEST(CopyRunningProgram, ExecutableCopyWithoutLeftovers) {
    test::TempDir dir("reelvane-copy");
    const auto target = dir / "Reelvane-Update-123";
    ASSERT_TRUE(copy_running_program(target));
    // /proc/self/exe leads to the running test binary, which is the program copied here.
    EXPECT_EQ(fs::file_size(target), fs::file_size("/proc/self/exe"));
    EXPECT_EQ(test::read_text(target), test::read_text("/proc/self/exe"));
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // One entry means that no temporary file stayed beside the copy.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace reelvane
