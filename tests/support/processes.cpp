/*
 * Finds processes by walking /proc and comparing the program file each one runs, which works for
 * processes that are not our children. The result is a snapshot: a process may end or start while
 * the scan runs.
 */
#include "support/processes.hpp"

#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "base/folders.hpp"

namespace reelvane::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

template <class Match>
std::vector<pid_t> scan(Match&& match) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        // Only all-digit names in /proc are processes; this also keeps std::stoi from throwing on
        // the others.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (const auto exe = exe_of(pid); exe && match(*exe)) out.push_back(pid);
    }
    return out;
}

}  // namespace

std::optional<fs::path> exe_of(pid_t pid) {
    std::error_code ec;
    auto exe = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec);
    // Fails for a process that has ended, a kernel thread or one we may not inspect; scan() then
    // skips it.
    if (ec) return std::nullopt;
    std::string text = exe.string();
    // The kernel appends this 10-character suffix once the file is unlinked; without the cut, a
    // replaced program would no longer match its path.
    if (text.ends_with(" (deleted)")) text.resize(text.size() - 10);
    return fs::path(text);
}

std::vector<pid_t> processes_running(const fs::path& exe) {
    return scan([&](const fs::path& e) { return e == exe; });
}

std::vector<pid_t> processes_below(const fs::path& folder) {
    return scan([&](const fs::path& e) { return is_below(e, folder); });
}

void kill_processes_below(const fs::path& folder) {
    for (const pid_t pid : processes_below(folder))
        if (pid != ::getpid()) ::kill(pid, SIGKILL);
}

std::optional<pid_t> flock_holder(const TestSession& session, const fs::path& path) {
    auto r = session.run({"lslocks", "-n", "-r", "-o", "PID,PATH"}, 10s);
    if (!r) return std::nullopt;
    std::istringstream lines(r->out);
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first blank only, so a path that holds blanks stays whole.
        const auto blank = line.find(' ');
        if (blank != std::string::npos && line.substr(blank + 1) == path.string()) return std::stoi(line.substr(0, blank));
    }
    return std::nullopt;
}

}  // namespace reelvane::test
