#pragma once
// Starts the test window of tests/tools/pattern_window.cpp in a session and
// waits until it is mapped and painted.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/harness.hpp"

namespace reelvane::test {

struct PatternClient {
    platform::ChildProcess process;
    std::uint32_t window = 0;
};

// args are pattern_window's options ("--size", "320x240", ...). launcher, when
// given, replaces the program: its elements come first (a copy of the tool
// under another name, or a shell that execs it with another argv[0]).
std::expected<PatternClient, std::string> start_pattern_window(const TestSession& session,
                                                               const std::vector<std::string>& args,
                                                               std::chrono::milliseconds timeout = std::chrono::seconds(15),
                                                               const std::vector<std::string>& launcher = {});

}  // namespace reelvane::test
