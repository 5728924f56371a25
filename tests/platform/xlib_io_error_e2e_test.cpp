// Xlib's I/O-error handler when the X server goes away under a Display:
// with the program's quit installed it reports the loss there, and it never
// falls back to Xlib's exit() (whose exit handlers, run on a thread while the
// others still work, tore the process down in a crash). Each case runs in a
// child process, which the handler ends.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/session_loss.hpp"
#include "platform/xlib_init.hpp"
#include "support/harness.hpp"

namespace reelvane {
namespace {

constexpr int kQuitTookOver = 7;  // the stand-in quit ends the process with it
constexpr int kExitHandlersRan = 9;

void stand_in_quit(platform::SessionLoss what) noexcept {
    ::_exit(what == platform::SessionLoss::x_io_error ? kQuitTookOver : 3);
}

// In the child: a Display on the session's server, the server killed, and
// the next round trip meets the broken connection.
[[noreturn]] void lose_the_server(const std::string& display, pid_t server, bool with_quit) {
    platform::init_xlib_for_threads();
    if (with_quit) platform::set_session_loss_sink(stand_in_quit);
    // Xlib's own exit() would run this; the handler's _exit does not.
    std::atexit([] { ::_exit(kExitHandlersRan); });
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) ::_exit(4);
    ::kill(server, SIGKILL);
    for (int i = 0; i < 200; ++i) {
        XSync(d, False);
        ::usleep(10000);
    }
    ::_exit(5);  // the handler was never called
}

TEST(XlibIoError, ALostServerGoesToTheQuitAndNeverToXlibsExit) {
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char* name;
        bool with_quit;
        int code;
    };
    for (const Case c : {Case{"with the program's quit installed", true, kQuitTookOver},
                         Case{"without a quit to take over (a diagnostic mode)", false, 1}}) {
        SCOPED_TRACE(c.name);
        auto session = test::TestSession::start({.x = true, .pulse = false, .screen = "320x240x24"});
        ASSERT_TRUE(session) << session.error();
        const auto pids = (*session)->daemon_pids();
        ASSERT_EQ(pids.size(), 1u);
        EXPECT_EXIT(lose_the_server((*session)->display(), pids[0], c.with_quit), testing::ExitedWithCode(c.code), "");
    }
}

}  // namespace
}  // namespace reelvane
