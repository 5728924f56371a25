// Children started and not waited for: one that ends is reaped while we run
// (no zombie stays), and one that still runs when we end lives on. Programs:
// dash (sh) and coreutils (sleep).

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/detached_process.hpp"
#include "support/harness.hpp"
#include "support/temp_dir.hpp"

namespace reelvane::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Whether the process exists and is not a zombie.
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool gone(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

TEST(DetachedProcess, AChildThatEndsIsReapedWhileWeRun) {
    SpawnOptions options;
    options.argv = {"sh", "-c", "exit 3"};
    const auto pid = start_detached_process(options);
    ASSERT_TRUE(pid) << pid.error();
    EXPECT_TRUE(test::wait_until([&] { return gone(*pid); }, 10s)) << "the ended child stays a zombie";
}

// Starts "sleep 30", notes its pid and ends the process through exit.
[[noreturn]] void start_sleeper_and_exit(const fs::path& pid_file) {
    SpawnOptions options;
    options.argv = {"sleep", "30"};
    options.new_session = true;
    options.out = Stdio::null;
    options.err = Stdio::null;
    const auto pid = start_detached_process(options);
    if (!pid) std::_Exit(2);
    std::ofstream(pid_file) << *pid;
    std::exit(0);
}

TEST(DetachedProcess, AChildStillRunningWhenWeExitLivesOn) {
    const test::TempDir dir{"reelvane-detached"};
    const fs::path pid_file = dir / "pid";
    // A plain fork: a death test's pipe would be inherited by the sleeper and
    // waited for.
    const pid_t us = ::fork();
    ASSERT_GE(us, 0);
    if (us == 0) start_sleeper_and_exit(pid_file);
    int status = 0;
    ASSERT_EQ(::waitpid(us, &status, 0), us);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(alive(pid)) << "the child went with us";
    ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace reelvane::platform
