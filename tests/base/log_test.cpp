// Log files: entry format, the size limit, the prefix, many writers.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

// Checks the log writers by reading back the files they leave in temporary folders. Where the
// exact text matters, at supplies a fixed clock time, so entries can be compared character by
// character; the other tests let the writer stamp the current time and skip over it. An entry is
// an eight-character time, a space, the message and a newline, and the offsets used in the tests
// rest on that layout.
std::tm at(int h, int m, int s) {
    std::tm t{};
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    t.tm_mday = 1;
    t.tm_year = 126;
    return t;
}

TEST(LogEntry, ExactFormat) {
    EXPECT_EQ(format_log_entry(at(9, 5, 3), "x"), "09:05:03 x\n");
    // A line break inside the message is kept, and the second line gets no time of its own.
    EXPECT_EQ(format_log_entry(at(23, 59, 59), "zwei\nZeilen"), "23:59:59 zwei\nZeilen\n");
}

TEST(LogFile, SizeLimitKeepsAtLimitAndRestartsAbove) {
    test::TempDir dir;
    const auto path = dir / "recorder.log";
    for (const std::size_t size : {kLogSizeLimit, kLogSizeLimit + 1}) {
        SCOPED_TRACE(size);
        test::write_text(path, std::string(size, 'a'));
        append_log_line_at(path, "neu", at(1, 2, 3));
        const auto text = test::read_text(path);
        if (size == kLogSizeLimit) {
            // The entry adds 13 bytes: 9 for the time and space, 3 for "neu" and 1 for the
            // newline. A file exactly at the limit is still appended to, so it may end up larger
            // than the limit.
            EXPECT_EQ(text.size(), size + 13);
            EXPECT_TRUE(text.ends_with("01:02:03 neu\n"));
        } else {
            // One byte over the limit, the old content is gone and only the new entry remains.
            EXPECT_EQ(text, "01:02:03 neu\n");
        }
    }
}

TEST(LogFile, RecorderLogPrefixAndMissingFileCreated) {
    test::TempDir dir;
    const auto path = dir / "sub-missing" / "x.log";
    append_log_line(path, "verloren");  // folder missing: dropped silently
    EXPECT_FALSE(std::filesystem::exists(path));
    const auto log = dir / "self.log";
    recorder_log(log, "x");
    const auto text = test::read_text(log);
    ASSERT_EQ(text.size(), std::string("hh:mm:ss [eigen] x\n").size());
    // Compares from the ninth character on, since the time before it is the real clock.
    EXPECT_EQ(text.substr(8), " [eigen] x\n");
    EXPECT_EQ(text[2], ':');
}

TEST(LogFile, ConcurrentWritersNeverInterleave) {
    test::TempDir dir;
    const auto path = dir / "many.log";
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread writes a letter of its own, so a line holding two different letters
            // would reveal mixed writes.
            const std::string message(200, static_cast<char>('a' + t));
            for (int i = 0; i < 50; ++i) append_log_line(path, message);
        });
    for (auto& t : threads) t.join();
    const auto text = test::read_text(path);
    std::size_t lines = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto eol = text.find('\n', pos);
        ASSERT_NE(eol, std::string::npos);
        // Skips the 9 characters of time and space, leaving the message alone.
        const std::string body = text.substr(pos + 9, eol - pos - 9);
        ASSERT_EQ(body.size(), 200u);
        EXPECT_EQ(body.find_first_not_of(body[0]), std::string::npos);
        pos = eol + 1;
        ++lines;
    }
    // 8 threads with 50 entries each: none lost and none split.
    EXPECT_EQ(lines, 400u);
}

}  // namespace
}  // namespace reelvane
