// The crash hook, seen from outside: a child process crashes in a named thread
// and its recorder.log must hold the crash line with the thread's full name.

#include <gtest/gtest.h>

#include <string>

#include "platform/process.hpp"
#include "support/harness.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;

// Starts a helper program that crashes in a chosen way, then judges the crash hook by what is left
// behind: the exit code, the standard output and recorder.log. run_crash_child does this for one
// mode and thread name and returns the three as a CrashRun. A separate process is needed because
// two of the modes end in a fatal signal, which would take the test program down too.
struct CrashRun {
    int exit_code;
    std::string out;
    std::string log;
};

// Gives the child a temporary home, so its log starts out empty. The log is read while building
// the return value, before the folder is removed with home. A child that could not be run fails
// the expectation and yields exit code -1 and no output.
CrashRun run_crash_child(const std::string& mode, const std::string& thread) {
    test::TempDir home;
    platform::SpawnOptions options;
    options.argv = {test::tool_path("crash_child").string(), mode, thread};
    std::vector<std::string> env = {"HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                    "PATH=/usr/bin:/bin",
                                    // The sanitizer runtime must not take the fault before our handler.
                                    "ASAN_OPTIONS=handle_segv=0:handle_abort=0:detect_leaks=0",
                                    "UBSAN_OPTIONS=halt_on_error=1"};
    options.env = env;
    auto result = platform::run_process(options, 30s);
    EXPECT_TRUE(result.has_value());
    return {result ? result->exit_code : -1, result ? result->out : "",
            test::read_text(home / "data" / "app.tarnwick.desktop" / "recorder.log")};
}

// At 31 characters this is longer than the 15 bytes Linux keeps for a thread name, so the full
// name in the log cannot come from the kernel.
constexpr const char* kLongName = "tw-ton-geraete-mit-langem-namen";

TEST(CrashHook, ExceptionInNamedThreadLogsAndProcessGoesOn) {
    const auto run = run_crash_child("throw", kLongName);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "weiter\n");
    // An exception does not carry the place it was thrown from, hence the "?" where the panic test
    // expects a source file.
    EXPECT_NE(run.log.find(std::string(" ABSTURZ in Thread ") + kLongName + ": panicked at ?:\nkaputt im Thread\n"),
              std::string::npos)
        << run.log;
}

TEST(CrashHook, PanicCarriesItsSourceLocation) {
    const auto run = run_crash_child("panic", "tw-video");
    EXPECT_NE(run.log.find("ABSTURZ in Thread tw-video: panicked at "), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("crash_child.cpp:"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find(":\nPanik mit Ort\n"), std::string::npos) << run.log;
}

TEST(CrashHook, FatalSignalLeavesOneLineAndDefaultActionRuns) {
    const auto run = run_crash_child("segv", kLongName);
    // 128 plus the signal number, here 139, shows that the process still died of the signal after
    // the hook had written its line.
    EXPECT_EQ(run.exit_code, 128 + 11);
    EXPECT_NE(run.log.find(std::string(" ABSTURZ in Thread ") + kLongName + ": Signal 11 (SIGSEGV)\n"), std::string::npos)
        << run.log;
}

TEST(CrashHook, TerminateOnMainThreadLogsOnce) {
    const auto run = run_crash_child("terminate", "unused");
    EXPECT_EQ(run.exit_code, 128 + 6);
    const auto first = run.log.find("ABSTURZ in Thread main: panicked at ?:\nnicht gefangen\n");
    EXPECT_NE(first, std::string::npos) << run.log;
    // The search starts one past the first hit, so a match can only be a second entry, such as one
    // for the SIGABRT that follows terminate.
    EXPECT_EQ(run.log.find("ABSTURZ", first + 1), std::string::npos) << "abort after terminate logged twice";
}

}  // namespace
}  // namespace reelvane
