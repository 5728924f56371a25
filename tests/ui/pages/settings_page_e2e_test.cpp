// The settings page in the real program under Xvfb and llvmpipe, with a
// home of its own: the screenshot walk's pictures of "Aufnahme" and
// "Allgemein", and clicks by id (TW_TEST_UIMAP) that switch the start with
// the session on and off and open the clip folder through xdg-open.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/harness.hpp"
#include "support/program_window.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_map.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Each test gets its own session with a display and a sound server, and a settings file written
// before the program runs. The paths made here reach the program only through env(), so a test
// must pass env() along whichever way it starts the program.
class SettingsPageE2e : public ::testing::Test {
protected:
    void SetUp() override {
        const auto tools = test::require_programs({"xdotool", "identify", "compare", "xwininfo"});
        ASSERT_TRUE(tools) << tools.error();
        auto started = test::TestSession::start({.x = true, .pulse = true});
        ASSERT_TRUE(started) << started.error();
        session = std::move(*started);
        // The blank in the folder name matters: a path split at it would reach the stub as two
        // arguments, "[…/Meine]" and "[Clips]", and fail the last check of the click test.
        clips = session->root() / "Meine Clips";
        fs::create_directories(clips);
        uimap = session->root() / "uimap.txt";
        opened = session->root() / "opened.txt";
        // An xdg-open first in PATH that writes each argument on a line of its own.
        stubs = session->root() / "stubs";
        fs::create_directories(stubs);
        test::write_text(stubs / "xdg-open",
                         "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" + opened.string() + "'\n");
        ::chmod((stubs / "xdg-open").c_str(), 0755);
        // This must be on disk before the program starts. The autostart value false is the known
        // starting point from which the first click switches on.
        test::write_text(session->config_home() / "app.tarnwick.desktop" / "settings.json",
                         json{{"save_dir", clips.string()}, {"buffer_on", false}, {"start_minimized", false},
                              {"autostart", false}}
                             .dump());
    }

    void TearDown() override {
        // TearDown also runs after a failed SetUp or start, when program is still empty. Waiting
        // after the kill makes sure the process is gone before the session it runs in is
        // destroyed.
        if (program && program->running()) {
            program->signal(SIGKILL);
            (void)program->wait_for(10s);
        }
    }

    std::map<std::string, std::string> env() const {
        // The stub folder comes first so that its xdg-open wins, and the real PATH follows because
        // the program may need other tools. The update URL points at the loopback interface, which
        // keeps the check on this machine.
        const char* path = std::getenv("PATH");
        return {{"TW_TEST_UIMAP", uimap.string()},
                {"TW_TEST_UPDATE_URL", "http://127.0.0.1:9/latest.json"},
                {"PATH", stubs.string() + ":" + (path ? path : "/usr/bin:/bin")}};
    }

    std::optional<ui::Rect> wait_for_id(const std::string& id) const {
        return test::wait_for_ui_map_id(uimap, id, 30s);
    }

    void click_id(const std::string& id) { test::click_ui_map_id(*session, window, uimap, id); }

    std::vector<std::string> opened_lines() const {
        std::vector<std::string> out;
        // A missing file gives an empty list rather than an error, so a test can poll this before
        // the stub has run.
        std::ifstream in(opened);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }

    std::unique_ptr<test::TestSession> session;
    std::optional<platform::ChildProcess> program;
    fs::path clips, uimap, opened, stubs;
    std::string window;
};

TEST_F(SettingsPageE2e, ScreenshotWalkShowsBothSections) {
    const fs::path shots = session->root() / "shots";
    auto p = session->spawn({REELVANE_TESTKEYS_EXE, "--ui-shot", shots.string()}, env());
    ASSERT_TRUE(p) << p.error();
    program = std::move(*p);
    const auto code = program->wait_for(240s);
    ASSERT_TRUE(code) << "the walk did not end";
    EXPECT_EQ(*code, 0);
    for (const char* name : {"6-set-rec.png", "12-set-general.png"}) {
        ASSERT_TRUE(fs::exists(shots / name)) << name;
        auto id = session->run({"identify", "-format", "%m %w", (shots / name).string()}, 30s);
        ASSERT_TRUE(id) << id.error();
        // The format prints the image type and then the width, as in "PNG 1280", so the first four
        // characters prove a readable PNG whatever its size.
        EXPECT_EQ(id->out.substr(0, 4), "PNG ") << name;
    }
    // The two sections are different pictures.
    auto diff = session->run({"compare", "-metric", "AE", (shots / "6-set-rec.png").string(),
                              (shots / "12-set-general.png").string(), "null:"},
                             60s);
    ASSERT_TRUE(diff) << diff.error();
    // compare prints the count of differing pixels on stderr and exits with 1 when images differ,
    // so the text is judged and not the exit code. atof gives 0 for text without a leading number,
    // so an error message fails here too.
    EXPECT_GT(std::atof(diff->err.c_str()), 10000.0) << diff->err;
}

TEST_F(SettingsPageE2e, ClicksByIdSwitchAutostartAndOpenTheFolder) {
    ASSERT_NO_FATAL_FAILURE(test::start_program_window(*session, env(), program, window));

    // An ASSERT inside a helper leaves only the helper; the wrapper ends the test as well, so no
    // later click runs on the wrong page.
    ASSERT_NO_FATAL_FAILURE(click_id("nav_Einstellungen"));
    ASSERT_NO_FATAL_FAILURE(click_id("stab6"));
    ASSERT_TRUE(wait_for_id("Mit_dem_System_starten#0")) << "the section Allgemein is not shown";

    const fs::path entry = session->config_home() / "autostart" / "Reelvane.desktop";
    // The same control is clicked twice below, so the entry has to be absent first for its
    // appearance and removal to mean anything.
    EXPECT_FALSE(fs::exists(entry));
    ASSERT_NO_FATAL_FAILURE(click_id("Mit_dem_System_starten#0"));
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(entry); }, 20s)) << "no autostart entry";
    EXPECT_NE(test::read_text(entry).find("--autostart"), std::string::npos) << test::read_text(entry);
    ASSERT_NO_FATAL_FAILURE(click_id("Mit_dem_System_starten#0"));
    EXPECT_TRUE(test::wait_until([&] { return !fs::exists(entry); }, 20s)) << "the entry stayed";

    ASSERT_NO_FATAL_FAILURE(click_id("Speicherort#1"));  // "Öffnen"
    ASSERT_TRUE(test::wait_until([&] { return !opened_lines().empty(); }, 20s)) << "xdg-open was not run";
    // The pause gives a second, unwanted call time to append its line; the comparison then demands
    // exactly one call with exactly one argument.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(opened_lines(), std::vector<std::string>{"[" + clips.string() + "]"});
}

}  // namespace
}  // namespace reelvane
