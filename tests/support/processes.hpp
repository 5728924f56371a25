#pragma once
// What the tests see of processes they did not start themselves: programs
// that an installer or an updater starts leave our process group, and
// without these scans a test could neither find nor end them.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "support/harness.hpp"

namespace reelvane::test {

// The program file of pid, without the " (deleted)" of a replaced file.
std::optional<std::filesystem::path> exe_of(pid_t pid);
// Processes whose program file is exactly exe.
std::vector<pid_t> processes_running(const std::filesystem::path& exe);
// Processes whose program file lies somewhere below folder.
std::vector<pid_t> processes_below(const std::filesystem::path& folder);
// SIGKILL to every process below folder (never to this one).
void kill_processes_below(const std::filesystem::path& folder);
// The pid that holds an flock on path, as lslocks reports it.
std::optional<pid_t> flock_holder(const TestSession& session, const std::filesystem::path& path);

}  // namespace reelvane::test
