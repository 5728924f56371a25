// The hotkey capture of the real program under Xvfb: a click on a hotkey
// box by id (TW_TEST_UIMAP), then keys pressed through XTEST (xdotool) as a
// keyboard would. What counts is what other programs see: the settings file
// and the X server's grabs (a second client's grab of the chord), and the
// toast read off the screen (tesseract).

#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/media_tools.hpp"
#include "support/program_on_screen.hpp"
#include "support/screen_probe.hpp"
#include "support/ui_map.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

class HotkeyCaptureOnX : public test::ProgramOnScreen {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_session({"import", "tesseract"}));
        write_settings({{"autostart", false}});
        screen.emplace(*session);
    }

    void TearDown() override {
        if (grabber && grabber->running()) {
            grabber->signal(SIGKILL);
            (void)grabber->wait_for(10s);
        }
        ProgramOnScreen::TearDown();
    }

    std::optional<ui::Rect> wait_for_id(const std::string& id, const std::function<bool(const ui::Rect&)>& pred = {},
                                        std::chrono::seconds timeout = 30s) {
        std::optional<ui::Rect> found;
        test::wait_until(
            [&] {
                const auto m = test::read_ui_map(uimap);
                const auto it = m.find(id);
                if (it == m.end() || (pred && !pred(it->second))) return false;
                found = it->second;
                return true;
            },
            timeout, 50ms);
        return found;
    }
    // No window manager gives the window the keyboard focus, and the
    // toolkit reads the pointer only in a focused window.
    void click_id(const std::string& id) {
        // Another client's keyboard grab takes the focus away for a moment.
        ASSERT_NO_FATAL_FAILURE(test::run_xdotool(*session, {"windowfocus", "--sync", screen->window()}));
        ASSERT_NO_FATAL_FAILURE(test::click_ui_map_id(*session, screen->window(), uimap, id));
    }
    // The toggle row's box, clicked; once it shows the capture the capture
    // has had frames enough to arm. After another client's key grab the
    // window may drop the next click (seen on Xvfb with GLFW); a second
    // click on the box only starts the same capture again.
    void start_capture() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            ASSERT_NO_FATAL_FAILURE(click_id("hotkey_toggle"));
            if (wait_for_id("hotkey_toggle", [](const ui::Rect& r) { return r.width() == 230; }, 3s)) {
                std::this_thread::sleep_for(200ms);
                return;
            }
        }
        FAIL() << "no capture; the map:\n" << test::read_text(uimap);
    }
    // The keys are held until the program shows it saw them: it reads the
    // keyboard's state once a frame, and a frame of a busy machine lasts
    // longer than a quick press.
    void chord_until(const std::string& keys, const std::function<bool()>& seen, const std::string& what) {
        screen->tool({"xdotool", "keydown", keys});
        const bool ok = test::wait_until(seen, 30s, 50ms);
        screen->tool({"xdotool", "keyup", keys});
        EXPECT_TRUE(ok) << keys << ": " << what;
    }
    bool map_shows_text(const std::string& text) const {
        for (const auto& [id, rect] : test::read_ui_map(uimap))
            if (id.starts_with("text#") && id.find(text) != std::string::npos) return true;
        return false;
    }
    // Whether a second X client may grab the key with these modifiers.
    bool others_can_grab(const std::string& key, const std::string& modifiers) {
        // Granted, the helper says so and holds the key until the time-out ends it.
        auto r = session->run({test::tool_path("key_grabber").string(), key, modifiers}, 2s);
        EXPECT_TRUE(r) << (r ? "" : r.error());
        std::this_thread::sleep_for(300ms);  // the server lets go of a killed client's grabs
        return r && r->out.find("grabbed") != std::string::npos;
    }
    std::string toggle_in_file() const {
        const json s = json::parse(test::read_text(settings_file()), nullptr, false);
        return s.is_object() && s.contains("hotkey_toggle") ? s["hotkey_toggle"].get<std::string>() : "(keiner)";
    }
    // The toast's corner of a few pictures taken while it shows, as text.
    std::string toast_text() {
        std::vector<fs::path> pictures;
        for (int i = 0; i < 3; ++i) {
            const fs::path p = session->root() / fmt::format("toast{}.png", i);
            fs::copy_file(screen->grab(), p, fs::copy_options::overwrite_existing);
            pictures.push_back(p);
            std::this_thread::sleep_for(300ms);
        }
        std::string text;
        for (const auto& p : pictures) {
            const fs::path prepared = session->root() / ("ocr-" + p.filename().string());
            const auto c = test::run_tool({"convert", p.string(), "-gravity", "SouthEast", "-crop", "560x100+0+0",
                                           "+repage", "-colorspace", "Gray", "-resize", "300%", "-negate", "-threshold",
                                           "70%", prepared.string()});
            EXPECT_EQ(c.exit_code, 0) << c.err;
            const auto t = session->run({"tesseract", prepared.string(), "stdout", "-l", "deu", "--psm", "6"}, 300s);
            if (t && t->exit_code == 0) text += t->out;
        }
        return text;
    }

    std::optional<test::ProgramScreen> screen;
    std::optional<platform::ChildProcess> grabber;
};

TEST_F(HotkeyCaptureOnX, PressedChordBecomesTheHotkeyEscAndATakenChordChangeNothing) {
    auto p = session->spawn({REELVANE_EXE}, {{"TW_TEST_UIMAP", uimap.string()},
                                             {"TW_TEST_UPDATE_URL", "http://127.0.0.1:9/latest.json"}});
    ASSERT_TRUE(p) << p.error();
    program = std::move(*p);
    ASSERT_TRUE(screen->find_window()) << "no window";
    ASSERT_NO_FATAL_FAILURE(click_id("nav_Einstellungen"));
    ASSERT_NO_FATAL_FAILURE(click_id("stab3"));
    ASSERT_TRUE(wait_for_id("hotkey_toggle")) << "the section Tastenkürzel is not shown";
    const std::string before = test::read_text(settings_file());
    EXPECT_TRUE(others_can_grab("F9", "control+shift")) << "free before";

    // Esc ends the capture and leaves the file alone.
    ASSERT_NO_FATAL_FAILURE(start_capture());
    chord_until("Escape", [&] { return wait_for_id("hotkey_toggle", [](const ui::Rect& r) { return r.width() == 150; }, 0s).has_value(); },
                "the capture went on");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(test::read_text(settings_file()), before);

    // A chord another program took meanwhile is refused: the toast says so, the file stays.
    ASSERT_NO_FATAL_FAILURE(start_capture());
    auto g = session->spawn({test::tool_path("key_grabber").string(), "F10", "control+shift"}, {}, platform::Stdio::pipe);
    ASSERT_TRUE(g) << g.error();
    grabber = std::move(*g);
    ASSERT_EQ(test::read_line(grabber->stdout_fd(), 10s), "grabbed");
    chord_until("ctrl+shift+F10", [&] { return map_shows_text("Nicht_gespeichert"); }, "no toast");
    const std::string refused = toast_text();
    EXPECT_NE(refused.find("Nicht gespeichert"), std::string::npos) << refused;
    EXPECT_NE(refused.find("Programm"), std::string::npos) << refused;  // the core's reason
    EXPECT_EQ(test::read_text(settings_file()), before);
    grabber->stop();
    std::this_thread::sleep_for(300ms);

    // Ctrl+Shift+F9 is stored and held on the X server for this program.
    ASSERT_NO_FATAL_FAILURE(start_capture());
    chord_until("ctrl+shift+F9", [&] { return toggle_in_file() == "Ctrl+Shift+F9"; }, "not stored");
    ASSERT_EQ(toggle_in_file(), "Ctrl+Shift+F9") << test::read_text(settings_file());
    EXPECT_FALSE(others_can_grab("F9", "control+shift")) << "the program holds the chord";
    EXPECT_TRUE(others_can_grab("F9", "")) << "F9 alone stays free";
}

}  // namespace
}  // namespace reelvane
