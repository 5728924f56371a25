// The settings page in the real program under Xvfb and llvmpipe, with a
// home of its own: the screenshot walk's pictures of "Aufnahme" and
// "Allgemein", and clicks by id (TW_TEST_UIMAP) that switch the start with
// the session on and off and open the clip folder through xdg-open.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/program_on_screen.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_map.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

class SettingsPageE2e : public test::ProgramOnScreen {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_session({"identify", "compare"}));
        // A folder name with a blank: the opener must get it as one argument.
        clips = session->root() / "Meine Clips";
        fs::create_directories(clips);
        opened = session->root() / "opened.txt";
        // An xdg-open first in PATH that writes each argument on a line of its own.
        stubs = session->root() / "stubs";
        fs::create_directories(stubs);
        test::write_text(stubs / "xdg-open",
                         "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" + opened.string() + "'\n");
        ::chmod((stubs / "xdg-open").c_str(), 0755);
        write_settings({{"autostart", false}});
    }

    std::map<std::string, std::string> env() const {
        const char* path = std::getenv("PATH");
        return {{"TW_TEST_UPDATE_URL", "http://127.0.0.1:9/latest.json"},
                {"PATH", stubs.string() + ":" + (path ? path : "/usr/bin:/bin")}};
    }

    std::optional<ui::Rect> wait_for_id(const std::string& id) const {
        return test::wait_for_ui_map_id(uimap, id, 30s);
    }

    std::vector<std::string> opened_lines() const {
        std::vector<std::string> out;
        std::ifstream in(opened);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }

    fs::path opened, stubs;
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
        EXPECT_EQ(id->out.substr(0, 4), "PNG ") << name;
    }
    // The two sections are different pictures.
    auto diff = session->run({"compare", "-metric", "AE", (shots / "6-set-rec.png").string(),
                              (shots / "12-set-general.png").string(), "null:"},
                             60s);
    ASSERT_TRUE(diff) << diff.error();
    EXPECT_GT(std::atof(diff->err.c_str()), 10000.0) << diff->err;
}

TEST_F(SettingsPageE2e, ClicksByIdSwitchAutostartAndOpenTheFolder) {
    ASSERT_NO_FATAL_FAILURE(start_program(env()));

    ASSERT_NO_FATAL_FAILURE(click("nav_Einstellungen"));
    ASSERT_NO_FATAL_FAILURE(click("stab6"));
    ASSERT_TRUE(wait_for_id("Mit_dem_System_starten#0")) << "the section Allgemein is not shown";

    const fs::path entry = session->config_home() / "autostart" / "Reelvane.desktop";
    EXPECT_FALSE(fs::exists(entry));
    ASSERT_NO_FATAL_FAILURE(click("Mit_dem_System_starten#0"));
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(entry); }, 20s)) << "no autostart entry";
    EXPECT_NE(test::read_text(entry).find("--autostart"), std::string::npos) << test::read_text(entry);
    ASSERT_NO_FATAL_FAILURE(click("Mit_dem_System_starten#0"));
    EXPECT_TRUE(test::wait_until([&] { return !fs::exists(entry); }, 20s)) << "the entry stayed";

    ASSERT_NO_FATAL_FAILURE(click("Speicherort#1"));  // "Öffnen"
    ASSERT_TRUE(test::wait_until([&] { return !opened_lines().empty(); }, 20s)) << "xdg-open was not run";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(opened_lines(), std::vector<std::string>{"[" + clips.string() + "]"});
}

}  // namespace
}  // namespace reelvane
