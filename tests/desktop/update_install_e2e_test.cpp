// A whole update in a desktop session: the driver, standing in for the
// running program, installs the test build of the program from the loopback
// update server. The new copy must land in the install folder, take over the
// single-instance lock and carry on as the program, while the splash copy
// shows the card until then.

#include <signal.h>

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "update_install_fixture.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;
using test::lines_of;

std::vector<std::string> log_lines(const fs::path& log) {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 9 ? line.substr(9) : line);  // "HH:MM:SS "
    return lines;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<json> json_lines(const fs::path& file) {
    std::vector<json> out;
    for (const auto& line : lines_of(file)) out.push_back(json::parse(line));
    return out;
}

class UpdateToTheTestBuild : public test::UpdateInstallDriver {
protected:
    void SetUp() override {
        const auto tools = test::require_programs({"lslocks", "minisign"});
        ASSERT_TRUE(tools) << tools.error();
        start_session({.x = true, .pulse = false, .dbus = true});
        // The new copy starts quietly: no recording, no window.
        test::write_text(session_->config_home() / "app.tarnwick.desktop" / "settings.json",
                         R"({"buffer_on": false, "start_minimized": true, "sound": false})");
        payload_ = session_->root() / "payload" / "Reelvane";
        fs::create_directories(payload_.parent_path());
        fs::copy_file(REELVANE_TESTKEYS_EXE, payload_);
    }

    fs::path target() const { return session_->data_home() / "Reelvane" / "Reelvane"; }
    fs::path lock() const { return session_->data_dir() / "Tarnwick-Einzelinstanz.lock"; }
    fs::path log() const { return session_->data_dir() / "recorder.log"; }

    fs::path payload_;
};

TEST_F(UpdateToTheTestBuild, NewCopyInstallsTakesTheLockAndCarriesOn) {
    const fs::path notes = session_->root() / "notes.jsonl";
    const fs::path notes_ready = session_->root() / "notes.ready";
    auto daemon = session_->spawn(
        {test::tool_path("notification_server").string(), "--record", notes.string(), "--ready", notes_ready.string()});
    ASSERT_TRUE(daemon.has_value()) << daemon.error();
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(notes_ready); }, 10s));

    auto server = serve_update(payload_, "0.6.17");
    ASSERT_TRUE(server);
    // The driver holds the lock as the running program does; the installer
    // has to wait for it to go.
    // The new copy starts in the tray (as from the autostart entry), so its
    // update check announces the version in a balloon rather than the window.
    const auto run =
        run_driver(*server, {{"DRIVER_HOLD_LOCK", "1"}, {"DRIVER_SPLASH_SHOW", "1"}, {"TW_TEST_MINIMIZED", "1"}});
    ASSERT_EQ(run.exit_code, 0) << test::read_text(out_ / "failed.txt");
    EXPECT_EQ(lines_of(out_ / "calls.txt"), (std::vector<std::string>{"stop_recorder installing=1", "tray_remove_icon"}));

    // The installed copy is the payload, running and holding the lock.
    std::optional<pid_t> holder;
    ASSERT_TRUE(test::wait_until(
        [&] { return (holder = test::flock_holder(*session_, lock())) && test::exe_of(*holder) == target(); }, 60s, 200ms))
        << "the installed copy does not hold the single-instance lock\n"
        << test::read_text(log());
    EXPECT_TRUE(test::read_text(target()) == test::read_text(payload_)) << "the installed program is not the payload";
    const fs::path installer = update_folder() / "Reelvane-0.6.17-setup";
    EXPECT_TRUE(test::wait_until([&] { return test::processes_running(installer).empty(); }, 10s))
        << "the installer did not end";

    // The splash copy showed the card and ended once the new copy ran.
    const fs::path splash_copy = update_folder() / fmt::format("Reelvane-Update-{}", run.pid);
    ASSERT_TRUE(test::wait_until([&] { return contains(lines_of(out_ / "splash.txt"), "ended"); }, 30s))
        << "the splash copy did not end";
    const auto splash = lines_of(out_ / "splash.txt");
    ASSERT_GE(splash.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(splash.begin(), splash.begin() + 4),
              (std::vector<std::string>{splash_copy.string(), "--update-splash", std::to_string(run.pid), "0.6.17"}));

    const auto lines = log_lines(log());
    for (const auto& line : {std::string("Update auf 0.6.17 wird installiert"),
                             std::string("Installer: 0.6.16 wird installiert (still: true, Update: true)"),
                             "Installer: installiert nach " + target().string(), std::string("Reelvane 0.6.16 gestartet")})
        EXPECT_TRUE(contains(lines, line)) << line;
    EXPECT_FALSE(contains(lines, "Installer: laufende App wird beendet")) << "the old process did not end by itself";

    // The new copy runs the program's start: its update check asks the
    // server again and announces the version in a balloon, and the splash
    // copy of the update goes 30 s after the start.
    std::vector<json> balloons;
    EXPECT_TRUE(test::wait_until([&] { return !(balloons = json_lines(notes)).empty(); }, 45s, 200ms))
        << "the new copy's update check showed no balloon";
    if (!balloons.empty()) {
        EXPECT_EQ(balloons[0]["summary"], "Reelvane-Update verfügbar");
        EXPECT_EQ(balloons[0]["body"], "Version 0.6.17 – öffne Reelvane zum Installieren.");
    }
    EXPECT_EQ(server->requests("/update/latest.json").size(), 2u);
    EXPECT_EQ(server->requests("/dl/setup").size(), 1u);
    EXPECT_TRUE(test::wait_until([&] { return !fs::exists(splash_copy); }, 45s, 200ms)) << "the splash copy stayed";

    ::kill(*holder, SIGTERM);
    EXPECT_TRUE(test::wait_until([&] { return !test::exe_of(*holder); }, 15s)) << "SIGTERM did not end the new copy";
    const auto end = log_lines(log());
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(end.back(), "Reelvane beendet");
}

}  // namespace
}  // namespace reelvane
