// The program's hotkeys on a Wayland session: with the desktop portal's
// global shortcuts (our test portal) the three actions are bound with the
// settings' keys as preferred triggers and the portal's Activated signal
// saves a clip of the recording; without them the program keeps its X11
// grabs and says once in its log that they act only while an X11 program
// has the focus.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/harness.hpp"
#include "support/recording_run.hpp"
#include "support/screen_probe.hpp"
#include "support/ui_map.hpp"
#include "support/temp_dir.hpp"
#include "support/test_portal.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

class WaylandHotkeys : public ::testing::Test {
protected:
    // The recording runs on a small screen, where the software encoder of a
    // sanitised build keeps up; the window needs the full one.
    void start_session(bool recording) {
        auto started = test::TestSession::start(
            {.x = true, .pulse = true, .screen = recording ? "640x360x24" : "1920x1080x24", .pipewire = true});
        ASSERT_TRUE(started) << started.error();
        session = std::move(*started);
        clip_folder = session->root() / "clips";
        uimap = session->root() / "uimap.txt";
        json settings = test::quiet_recording_settings(clip_folder, 5, 30);
        settings.update({{"buffer_on", recording},
                         {"start_minimized", recording},
                         {"autostart", false},
                         {"hotkey_clip", "F8"},
                         {"hotkey_temp", "Shift+F8"},
                         {"hotkey_toggle", "Ctrl+Alt+F9"}});
        test::write_text(session->settings_file(), settings.dump());
    }

    void TearDown() override {
        if (program && program->running()) {
            program->signal(SIGTERM);
            (void)program->wait_for(10s);
        }
    }

    void start_program(bool recording, std::vector<std::string> portal_args) {
        ASSERT_NO_FATAL_FAILURE(start_session(recording));
        auto p = test::TestPortal::start(*session, std::move(portal_args));
        ASSERT_TRUE(p) << p.error();
        portal.emplace(std::move(*p));
        std::vector<std::string> argv = {REELVANE_EXE};
        if (recording) argv.push_back("--autostart");
        auto started = session->spawn(argv, test::wayland_env({{"TW_TEST_UIMAP", uimap.string()},
                                                               {"TW_TEST_UPDATE_URL", "http://127.0.0.1:9/latest.json"}}));
        ASSERT_TRUE(started) << started.error();
        program = std::move(*started);
    }

    fs::path log() const { return session->data_dir() / "recorder.log"; }
    bool log_has_prefix(const std::string& prefix) const { return test::has_prefix(test::log_texts(log()), prefix); }
    std::string log_dump() const { return test::dump(test::log_texts(log())); }
    std::vector<fs::path> saved_clips() const { return test::saved_clips(clip_folder); }

    std::unique_ptr<test::TestSession> session;
    std::optional<test::TestPortal> portal;
    std::optional<platform::ChildProcess> program;
    fs::path clip_folder;
    fs::path uimap;
};

TEST_F(WaylandHotkeys, ThePortalBindsTheSettingsKeysAndItsActivationSavesAClip) {
    ASSERT_NO_FATAL_FAILURE(start_program(true, {}));
    ASSERT_TRUE(test::wait_until([&] { return !portal->calls_of("GlobalShortcuts.BindShortcuts").empty(); }, 60s))
        << log_dump();
    const auto bind = portal->calls_of("GlobalShortcuts.BindShortcuts").front();
    EXPECT_EQ(bind["shortcuts"], json::parse(R"([
        {"id": "clip", "description": "Clip speichern", "preferred_trigger": "F8"},
        {"id": "toggle", "description": "Puffer an/aus", "preferred_trigger": "CTRL+ALT+F9"},
        {"id": "temp", "description": "Temp-Clip speichern", "preferred_trigger": "SHIFT+F8"}])"));
    EXPECT_FALSE(log_has_prefix("Tastenkürzel: der Desktop bietet keine globalen Kürzel")) << log_dump();

    // The recording runs through the same portal; a few seconds of buffer, then the press.
    ASSERT_TRUE(test::wait_until([&] { return log_has_prefix("Aufnahme gestartet ("); }, 90s)) << log_dump();
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(saved_clips().empty());
    auto pressed = portal->control("Activate", {"clip"});
    ASSERT_TRUE(pressed) << pressed.error();
    EXPECT_TRUE(test::wait_until([&] { return !saved_clips().empty(); }, 60s, 100ms)) << log_dump();
}

TEST_F(WaylandHotkeys, WithoutGlobalShortcutsTheLogSaysTheKeysNeedAnX11Program) {
    ASSERT_NO_FATAL_FAILURE(start_program(false, {"--no-shortcuts"}));
    ASSERT_TRUE(test::wait_until(
        [&] { return log_has_prefix("Tastenkürzel: der Desktop bietet keine globalen Kürzel ("); }, 60s))
        << log_dump();
    const auto lines = test::log_texts(log());
    const auto said = std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.starts_with("Tastenkürzel: der Desktop bietet"); });
    EXPECT_EQ(said, 1) << "said once";
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.starts_with("Tastenkürzel: der Desktop bietet"); });
    ASSERT_NE(line, lines.end());
    EXPECT_TRUE(line->ends_with(") – sie wirken nur, solange ein X11-Programm den Fokus hat")) << *line;
    EXPECT_TRUE(portal->calls_of("GlobalShortcuts.BindShortcuts").empty());
    EXPECT_FALSE(log_has_prefix("Tastenkürzel nicht aktiv")) << "the X11 grabs still hold the keys: " << log_dump();

    // The section "Tastenkürzel" says so above its rows.
    test::ProgramScreen screen(*session);
    ASSERT_TRUE(screen.find_window()) << "no window";
    const auto click = [&](const std::string& id) {
        test::run_xdotool(*session, {"windowfocus", "--sync", screen.window()});
        test::click_ui_map_id(*session, screen.window(), uimap, id);
    };
    ASSERT_NO_FATAL_FAILURE(click("nav_Einstellungen"));
    ASSERT_NO_FATAL_FAILURE(click("stab3"));
    EXPECT_TRUE(test::wait_until([&] { return test::read_ui_map(uimap).contains("hotkey_x11_note"); }, 30s))
        << test::read_text(uimap);
}

}  // namespace
}  // namespace reelvane
