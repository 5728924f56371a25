// The harness itself: its Xvfb and PulseAudio answer, and nothing it started
// outlives it.

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <fmt/format.h>

#include "support/harness.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;

// Puts the pids of this process's direct children on one line, each followed by one blank, so a
// caller can count children by counting blanks: "12\n34\n" becomes "12 34 ".
std::string children_of_this_process() {
    platform::SpawnOptions o;
    o.argv = {"pgrep", "-P", std::to_string(::getpid())};
    auto r = platform::run_process(o, 10s);
    // pgrep lists itself as our child; drop its own pid line.
    std::string out;
    if (!r) return "pgrep failed";
    std::size_t pos = 0;
    while (pos < r->out.size()) {
        auto eol = r->out.find('\n', pos);
        // A last line without a line feed runs to the end of the text; pos then lies past the end
        // and the loop stops.
        if (eol == std::string::npos) eol = r->out.size();
        out += r->out.substr(pos, eol - pos) + " ";
        pos = eol + 1;
    }
    return out;
}

TEST(Harness, XvfbAndPulseAnswerAndNothingIsLeftBehind) {
    // Declared outside the inner block because the pids are needed after the session has been
    // destroyed at that block's end.
    std::vector<pid_t> daemons;
    {
        auto session = test::TestSession::start({.x = true, .pulse = true, .dbus = true});
        ASSERT_TRUE(session.has_value()) << session.error();
        auto& s = **session;
        daemons = s.daemon_pids();
        EXPECT_EQ(daemons.size(), 3u);

        xcb_connection_t* c = xcb_connect(s.display().c_str(), nullptr);
        // xcb_connect returns a connection object even when it fails, so this test has to come
        // before the setup data is read.
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        // The screen record lies in memory owned by the connection and must be read before
        // xcb_disconnect.
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        EXPECT_EQ(screen->width_in_pixels, 1920);
        EXPECT_EQ(screen->height_in_pixels, 1080);
        xcb_disconnect(c);

        auto sinks = s.run({"pactl", "list", "short", "sinks"});
        ASSERT_TRUE(sinks.has_value());
        EXPECT_EQ(sinks->exit_code, 0) << sinks->err;
        EXPECT_NE(sinks->out.find("game"), std::string::npos);
        EXPECT_NE(sinks->out.find("mic"), std::string::npos);
        auto info = s.run({"pactl", "info"});
        EXPECT_NE(info->out.find("Default Sink: game"), std::string::npos) << info->out;

        // The session's folders are private and the process can be pointed at them.
        EXPECT_EQ(s.variables().at("HOME"), s.home().string());
        EXPECT_TRUE(std::filesystem::is_directory(s.runtime_dir()));
        auto bus = s.run({"dbus-send", "--session", "--dest=org.freedesktop.DBus", "--print-reply", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus.ListNames"});
        ASSERT_TRUE(bus.has_value());
        EXPECT_EQ(bus->exit_code, 0) << bus->err;
    }
    // Signal 0 delivers nothing and just asks whether the pid exists. An exited child that nobody
    // has waited for still exists, so it would fail here too.
    for (pid_t pid : daemons) EXPECT_NE(::kill(pid, 0), 0) << "daemon " << pid << " still alive";
    const std::string left = children_of_this_process();
    // Only pgrep's own pid may appear.
    EXPECT_LE(std::count(left.begin(), left.end(), ' '), 1) << left;
}

}  // namespace
}  // namespace reelvane
