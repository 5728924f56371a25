#pragma once
// A test fixture with its own X server (no PulseAudio) that this process is
// pointed at, and a log file in the session's folder for code under test.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/harness.hpp"

namespace reelvane::test {

class XSessionTest : public ::testing::Test {
protected:
    void SetUp() override { start_session({.x = true, .pulse = false}); }

    void start_session(SessionOptions options) {
        auto s = TestSession::start(std::move(options));
        ASSERT_TRUE(s.has_value()) << s.error();
        session_ = std::move(*s);
        session_->apply_to_this_process();
        log_ = session_->root() / "recorder.log";
    }

    // Runs a program of the session (xdotool, xrandr…) to its end; fails the
    // test, naming the package, when it is missing or does not succeed.
    void run_ok(const std::string& program, std::vector<std::string> args) {
        auto found = require_program(program);
        ASSERT_TRUE(found.has_value()) << found.error();
        args.insert(args.begin(), program);
        auto r = session_->run(args, std::chrono::seconds(20));
        ASSERT_TRUE(r.has_value()) << r.error();
        ASSERT_EQ(r->exit_code, 0) << program << ": " << r->err;
    }
    void xdotool(std::vector<std::string> args) { run_ok("xdotool", std::move(args)); }
    void xrandr(std::vector<std::string> args) { run_ok("xrandr", std::move(args)); }

    std::unique_ptr<TestSession> session_;
    std::filesystem::path log_;
};

}  // namespace reelvane::test
