// The disk buffer's chunk files do not outlive the program: a clean quit
// removes them, and the files a killed program left go at the next start,
// even when that start records nothing.

#include <gtest/gtest.h>

#include <signal.h>

#include <fmt/format.h>

#include "support/harness.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder that cannot be opened gives an empty list, because the error_code overload then yields
// the end iterator. Empty therefore also means "no such folder", so the tests first prove through
// recording_on_disk() that chunks were there.
std::vector<fs::path> chunk_files(const fs::path& dir) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("n_") && name.ends_with(".pkt")) found.push_back(entry.path());
    }
    return found;
}

class BufferFiles : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = test::TestSession::start({.x = true, .pulse = true});
        ASSERT_TRUE(started) << started.error();
        session = std::move(*started);
    }

    // Has to run before start() for the program to find these values. save_dir is clips(), the
    // same folder native() is derived from, so the tests look where the chunks are written.
    void write_settings(bool buffer_on) {
        // Doubled braces are fmt's escape for literal ones; only the two single {} are filled in.
        test::write_text(session->config_home() / "app.tarnwick.desktop" / "settings.json",
                         fmt::format(R"({{"buffer_on": {}, "only_in_game": false, "buffer_ram": false,
                                        "start_minimized": true, "save_dir": "{}"}})",
                                     buffer_on ? "true" : "false", clips().string()));
    }

    fs::path clips() const { return session->root() / "Clips"; }
    fs::path native() const { return clips() / ".tarnwick" / "buffer" / "native"; }
    fs::path log() const { return session->data_dir() / "recorder.log"; }

    std::expected<platform::ChildProcess, std::string> start() { return session->spawn({REELVANE_EXE, "--autostart"}); }

    // Waits until the recording has written into a chunk file.
    bool recording_on_disk() {
        return test::wait_until(
            [&] {
                for (const auto& f : chunk_files(native())) {
                    std::error_code ec;
                    // On an error file_size returns the largest uintmax_t, which is also above 0.
                    // The check of ec keeps a chunk deleted between listing and measuring from
                    // counting as written.
                    if (fs::file_size(f, ec) > 0 && !ec) return true;
                }
                return false;
            },
            90s);
    }

    std::unique_ptr<test::TestSession> session;
};

TEST_F(BufferFiles, NoChunkFileAfterACleanQuitNorAfterAKillAndANewStart) {
    write_settings(true);
    auto first = start();
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(recording_on_disk()) << test::read_text(log());
    first->signal(SIGTERM);
    // Fatal on failure, since the second start must not share the folder with a first program
    // still running.
    ASSERT_EQ(first->wait_for(30s), 0);
    EXPECT_EQ(test::log_texts(log()).back(), "Reelvane beendet");
    EXPECT_TRUE(chunk_files(native()).empty()) << "a clean quit leaves no chunk file";

    auto second = start();
    ASSERT_TRUE(second) << second.error();
    ASSERT_TRUE(recording_on_disk()) << test::read_text(log());
    second->signal(SIGKILL);
    // Any exit status will do here; the wait makes sure the process is gone before its leftovers
    // are listed.
    ASSERT_TRUE(second->wait_for(10s));
    const auto left = chunk_files(native());
    ASSERT_FALSE(left.empty()) << "a killed program had no chance to clean up";

    // The next start records nothing, so no ring of its own clears the folder.
    write_settings(false);
    auto third = start();
    ASSERT_TRUE(third) << third.error();
    // Polled, because this program keeps running while it clears the folder.
    EXPECT_TRUE(test::wait_until([&] { return chunk_files(native()).empty(); }, 30s))
        << left.front() << " is still there";
    // Still running at this point, so the chunks went during the session and not through the clean
    // quit below.
    EXPECT_TRUE(third->running());
    third->signal(SIGTERM);
    EXPECT_EQ(third->wait_for(30s), 0);
}

}  // namespace
}  // namespace reelvane
