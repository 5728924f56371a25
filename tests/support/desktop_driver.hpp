/*
 * Starts the helper program inside a session and talks to it through two files under the session's
 * root. start passes both paths on the command line, command appends a line to the control file,
 * and the waiting calls read the marker file anew until the wanted line is there or the time is
 * up. Nothing here empties the marker file, so a count covers what it has held from the beginning.
 */
#pragma once
// Drives tests/tools/desktop_driver, which runs the program's hotkey, tray
// and notice threads with actions that write marker lines, inside a test
// session.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/harness.hpp"

namespace reelvane::test {

class DesktopDriver {
public:
    // The name keeps the files of several drivers in one session apart: "a" gives a.marker and
    // a.control. The session is held by reference and must still exist when start is called.
    DesktopDriver(const TestSession& session, const std::string& name)
        : session_(session), marker_(session.root() / (name + ".marker")), control_(session.root() / (name + ".control")) {}

    std::expected<void, std::string> start(std::vector<std::string> args) {
        std::vector<std::string> argv = {tool_path("desktop_driver").string(), "--marker", marker_.string(), "--control",
                                         control_.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto child = session_.spawn(argv);
        if (!child) return std::unexpected(child.error());
        child_ = std::move(*child);
        return {};
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        // A marker file that does not exist yet reads as no lines, so waiting may begin before the
        // program has written anything.
        std::ifstream in(marker_);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    std::size_t count(const std::string& line) const {
        const auto all = lines();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
    }
    // Earlier lines count too: to wait for a second "x" after a first one, pass times = 2, as 1
    // would be met at once.
    bool wait_for(const std::string& line, std::size_t times = 1,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        return wait_until([&] { return count(line) >= times; }, timeout);
    }
    // The first line that starts with prefix, once there is one.
    std::optional<std::string> wait_for_prefix(const std::string& prefix,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::optional<std::string> found;
        // The outcome of the wait can be ignored, since found stays empty when the time runs out.
        wait_until(
            [&] {
                for (const auto& l : lines())
                    if (l.starts_with(prefix)) {
                        found = l;
                        return true;
                    }
                return false;
            },
            timeout);
        return found;
    }

    // One tab-separated command line for the driver.
    void command(const std::vector<std::string>& fields) const {
        std::string line;
        // The fields "a" and "b" become a, tab, b. Nothing is escaped, so a field must not contain
        // a tab or a newline.
        for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
        // The temporary stream closes at the end of the statement, which flushes the line; append
        // mode keeps the earlier commands.
        std::ofstream(control_, std::ios::app) << line << '\n';
    }

    platform::ChildProcess& process() { return child_; }

private:
    const TestSession& session_;
    std::filesystem::path marker_;
    std::filesystem::path control_;
    platform::ChildProcess child_;
};

}  // namespace reelvane::test
