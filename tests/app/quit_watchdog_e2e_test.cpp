// A quit while the window does not close: the watchdog ends the process
// with exit code 0 and "Reelvane beendet" as the last log line.

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>

#include "platform/process.hpp"
#include "support/harness.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string last_log_text(const fs::path& log) {
    std::ifstream in(log);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    return last.size() > 9 ? last.substr(9) : last;
}

bool log_has_line(const fs::path& log, const std::string& text) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.size() > 9 && line.substr(9) == text) return true;
    return false;
}

TEST(QuitWatchdog, EndsTheProcessWhenTheWindowHangs) {
    auto session = test::TestSession::start({.x = false, .pulse = false});
    ASSERT_TRUE(session) << session.error();
    auto& s = **session;
    auto child = s.spawn({test::tool_path("stuck_window").string()});
    ASSERT_TRUE(child) << child.error();
    const fs::path log = s.data_dir() / "recorder.log";
    ASSERT_TRUE(test::wait_until([&] { return log_has_line(log, "Reelvane 0.6.16 gestartet"); }, 20s));
    // The start goes on to its window only after the signal thread runs.
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(s.data_dir() / "Tarnwick-FensterZeigen.sock"); }, 10s));
    child->signal(SIGTERM);
    const auto code = child->wait_for(15s);
    ASSERT_TRUE(code) << "the watchdog must end the process";
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(last_log_text(log), "Reelvane beendet");
}

}  // namespace
}  // namespace reelvane
