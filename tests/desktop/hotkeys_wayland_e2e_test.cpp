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

#include "core/clip_files.hpp"
#include "support/harness.hpp"
#include "support/temp_dir.hpp"
#include "support/test_portal.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

class WaylandHotkeys : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = test::TestSession::start({.x = true, .pulse = true, .screen = "640x360x24", .pipewire = true});
        ASSERT_TRUE(started) << started.error();
        session = std::move(*started);
        clip_folder = session->root() / "clips";
        const json settings = {{"buffer_on", true},      {"only_in_game", false}, {"start_minimized", true},
                               {"sound", false},         {"overlay", false},      {"auto_quality", false},
                               {"clip_seconds", 5},      {"fps", 30},             {"save_dir", clip_folder.string()},
                               {"hotkey_clip", "F8"},    {"hotkey_temp", "Shift+F8"}, {"hotkey_toggle", "Ctrl+Alt+F9"}};
        test::write_text(session->config_home() / "app.tarnwick.desktop" / "settings.json", settings.dump());
    }

    void TearDown() override {
        if (program && program->running()) {
            program->signal(SIGTERM);
            (void)program->wait_for(10s);
        }
    }

    void start_program(std::vector<std::string> portal_args) {
        auto p = test::TestPortal::start(*session, std::move(portal_args));
        ASSERT_TRUE(p) << p.error();
        portal.emplace(std::move(*p));
        auto started = session->spawn({REELVANE_EXE, "--autostart"}, test::wayland_env());
        ASSERT_TRUE(started) << started.error();
        program = std::move(*started);
    }

    fs::path log() const { return session->data_dir() / "recorder.log"; }
    bool log_has_prefix(const std::string& prefix) const {
        const auto lines = test::log_texts(log());
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    }
    std::string log_dump() const {
        std::string out;
        for (const auto& l : test::log_texts(log())) out += l + "\n";
        return out;
    }
    std::vector<fs::path> saved_clips() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(clip_folder, ec))
            if (e.path().extension() == ".mp4" && fs::exists(clip_meta_path(e.path()))) out.push_back(e.path());
        return out;
    }

    std::unique_ptr<test::TestSession> session;
    std::optional<test::TestPortal> portal;
    std::optional<platform::ChildProcess> program;
    fs::path clip_folder;
};

TEST_F(WaylandHotkeys, ThePortalBindsTheSettingsKeysAndItsActivationSavesAClip) {
    ASSERT_NO_FATAL_FAILURE(start_program({}));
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
    ASSERT_NO_FATAL_FAILURE(start_program({"--no-shortcuts"}));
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
}

}  // namespace
}  // namespace reelvane
