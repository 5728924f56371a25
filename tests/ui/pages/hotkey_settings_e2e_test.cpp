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

#include "support/harness.hpp"
#include "support/media_tools.hpp"
#include "support/screen_probe.hpp"
#include "support/ui_map.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

class HotkeyCaptureOnX : public ::testing::Test {
protected:
    void SetUp() override {
        const auto tools = test::require_programs({"xdotool", "import", "convert", "tesseract"});
        ASSERT_TRUE(tools) << tools.error();
        auto started = test::TestSession::start({.x = true, .pulse = true});
        ASSERT_TRUE(started) << started.error();
        session = std::move(*started);
        uimap = session->root() / "uimap.txt";
        settings = session->config_home() / "app.tarnwick.desktop" / "settings.json";
        test::write_text(settings, json{{"buffer_on", false}, {"start_minimized", false}, {"autostart", false}}.dump());
        screen.emplace(*session);
    }

    void TearDown() override {
        for (auto* p : {&program, &grabber})
            if (*p && (*p)->running()) {
                (*p)->signal(SIGKILL);
                (void)(*p)->wait_for(10s);
            }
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
    void chord(const std::string& keys) {
        screen->tool({"xdotool", "keydown", keys});
        std::this_thread::sleep_for(200ms);
        screen->tool({"xdotool", "keyup", keys});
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
        const json s = json::parse(test::read_text(settings), nullptr, false);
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

    std::unique_ptr<test::TestSession> session;
    std::optional<test::ProgramScreen> screen;
    std::optional<platform::ChildProcess> program;
    std::optional<platform::ChildProcess> grabber;
    fs::path uimap, settings;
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
    const std::string before = test::read_text(settings);
    EXPECT_TRUE(others_can_grab("F9", "control+shift")) << "free before";

    // Esc ends the capture and leaves the file alone.
    ASSERT_NO_FATAL_FAILURE(start_capture());
    chord("Escape");  // held like a finger would: the capture looks every 30 ms
    EXPECT_TRUE(wait_for_id("hotkey_toggle", [](const ui::Rect& r) { return r.width() == 150; })) << "the capture went on";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(test::read_text(settings), before);

    // A chord another program took meanwhile is refused: the toast says so, the file stays.
    ASSERT_NO_FATAL_FAILURE(start_capture());
    auto g = session->spawn({test::tool_path("key_grabber").string(), "F10", "control+shift"}, {}, platform::Stdio::pipe);
    ASSERT_TRUE(g) << g.error();
    grabber = std::move(*g);
    ASSERT_EQ(test::read_line(grabber->stdout_fd(), 10s), "grabbed");
    chord("ctrl+shift+F10");
    const std::string refused = toast_text();
    EXPECT_NE(refused.find("Nicht gespeichert"), std::string::npos) << refused;
    EXPECT_NE(refused.find("Programm"), std::string::npos) << refused;  // the core's reason
    EXPECT_EQ(test::read_text(settings), before);
    grabber->stop();
    std::this_thread::sleep_for(300ms);

    // Ctrl+Shift+F9 is stored and held on the X server for this program.
    ASSERT_NO_FATAL_FAILURE(start_capture());
    chord("ctrl+shift+F9");
    ASSERT_TRUE(test::wait_until([&] { return toggle_in_file() == "Ctrl+Shift+F9"; }, 20s)) << test::read_text(settings);
    EXPECT_FALSE(others_can_grab("F9", "control+shift")) << "the program holds the chord";
    EXPECT_TRUE(others_can_grab("F9", "")) << "F9 alone stays free";
}

}  // namespace
}  // namespace reelvane
