/*
 * Spawns the window program in the session with its stdout on a pipe, reads lines until one
 * reports the window id, and hands the running child and the id to the caller. Other lines are
 * dropped; end of output or the deadline gives an error that names the child log.
 */
#include "support/pattern_client.hpp"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>

namespace reelvane::test {

std::expected<PatternClient, std::string> start_pattern_window(const TestSession& session,
                                                               const std::vector<std::string>& args,
                                                               std::chrono::milliseconds timeout,
                                                               const std::vector<std::string>& launcher) {
    std::vector<std::string> argv = launcher.empty() ? std::vector<std::string>{tool_path("pattern_window").string()} : launcher;
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = session.spawn(argv, {}, platform::Stdio::pipe);
    if (!child) return std::unexpected(child.error());
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{child->stdout_fd(), POLLIN, 0};
        // Short waits of 50 ms bring the loop back to the deadline check while the child is
        // silent.
        if (::poll(&p, 1, 50) <= 0) continue;
        char ch = 0;
        // End of file, as when the child exits, ends the wait before the deadline.
        if (::read(child->stdout_fd(), &ch, 1) != 1) break;
        if (ch != '\n') {
            line.push_back(ch);
            continue;
        }
        if (line.rfind("window 0x", 0) == 0) {
            PatternClient client;
            // The prefix is 9 characters long, so parsing starts at the hex digits: "window 0x2a"
            // gives 42.
            client.window = static_cast<std::uint32_t>(std::strtoul(line.c_str() + 9, nullptr, 16));
            client.process = std::move(*child);
            return client;
        }
        line.clear();
    }
    return std::unexpected("pattern_window did not report its window; see " + session.child_log().string());
}

}  // namespace reelvane::test
