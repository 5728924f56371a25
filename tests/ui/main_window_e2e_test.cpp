// The program's window on the test session's bare Xvfb (Mesa llvmpipe):
// how it opens as the X server and other clients see it, closing to the
// tray while the recording runs on, a second start showing it again, closing
// where no tray icon shows (openbox, no session bus), the quit paths, a
// display that cannot be opened, and the screenshot mode.

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <functional>
#include <regex>

#include <nlohmann/json.hpp>

#include "support/harness.hpp"
#include "support/http_server.hpp"
#include "support/recording_run.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::log_texts;

// Names of the process's threads (/proc/PID/task/*/comm). A thread that ends
// while the folder is read has no name left to read and is not counted.
std::vector<std::string> thread_names(pid_t pid) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) names.push_back(name);
    }
    return names;
}

bool has_thread(pid_t pid, std::string_view name) {
    const auto names = thread_names(pid);
    return std::find(names.begin(), names.end(), name) != names.end();
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { set_up({.x = true, .pulse = true}); }

    void set_up(test::SessionOptions options) {
        for (const char* tool : {"xwininfo", "xprop"}) {
            auto ok = test::require_program(tool);
            ASSERT_TRUE(ok) << ok.error();
        }
        auto python = test::python_program();
        ASSERT_TRUE(python) << python.error();
        python_ = *python;
        auto started = test::TestSession::start(options);
        ASSERT_TRUE(started) << started.error();
        session = std::move(*started);
        auto xlib = session->run({python_, "-c", "import Xlib"}, 30s);
        ASSERT_TRUE(xlib && xlib->exit_code == 0) << "python3-xlib is missing";
        // A recording that runs without a game, and no window kept back at start.
        test::write_text(session->settings_file(),
                         R"({"buffer_on": true, "only_in_game": false, "start_minimized": false})");
    }

    void TearDown() override {
        if (program && program->running()) {
            program->signal(SIGKILL);
            (void)program->wait_for(10s);
        }
    }

    fs::path log() const { return session->data_dir() / "recorder.log"; }
    bool log_has(const std::string& text) const { return test::has_line(log_texts(log()), text); }

    void start(std::vector<std::string> extra = {}, const std::map<std::string, std::string>& env = {}) {
        std::vector<std::string> argv{REELVANE_EXE};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto p = session->spawn(argv, env);
        ASSERT_TRUE(p) << p.error();
        program = std::move(*p);
    }

    std::string x_tool(std::vector<std::string> argv) {
        auto r = session->run(std::move(argv), 30s);
        EXPECT_TRUE(r) << (r ? "" : r.error());
        if (!r) return {};
        EXPECT_EQ(r->exit_code, 0) << r->err;
        return r->out;
    }

    // The id of the program's mapped or unmapped top-level window, once it exists.
    std::string window_id() {
        std::string id;
        test::wait_until(
            [&] {
                const std::string tree = x_tool({"xwininfo", "-root", "-children"});
                std::smatch m;
                if (std::regex_search(tree, m, std::regex(R"((0x[0-9a-f]+) "Reelvane": \("Reelvane" "Reelvane"\))")))
                    id = m[1];
                return !id.empty();
            },
            30s, 100ms);
        return id;
    }

    std::string map_state(const std::string& id) {
        std::smatch m;
        const std::string info = x_tool({"xwininfo", "-id", id});
        return std::regex_search(info, m, std::regex(R"(Map State: (\w+))")) ? std::string(m[1]) : std::string();
    }
    // The bound only ends a test whose window never gets there: a sanitised
    // program drawing with llvmpipe on a busy machine takes its time.
    bool wait_map_state(const std::string& id, const std::string& want) {
        return test::wait_until([&] { return map_state(id) == want; }, 60s, 50ms);
    }

    // Asks the window to close, as its title bar would, until `done` holds
    // (at most 20 s). On an Xvfb under heavy load a WM_DELETE_WINDOW sent
    // just after mapping is now and then never seen by GLFW, so the request
    // is repeated every 2 s; a user clicks again just the same.
    bool close_until(const std::string& id, const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (program->running())
                (void)session->run({python_, REELVANE_TEST_DATA "/x11/x_window.py", "delete", id}, 30s);
            if (test::wait_until(done, 2s, 50ms)) return true;
        }
        return false;
    }
    bool close_until_unmapped(const std::string& id) {
        return close_until(id, [&] { return map_state(id) == "IsUnMapped"; });
    }

    // A click on the title bar's "x" (46 points wide, at the window's top right).
    void click_close_button(const std::string& id) {
        std::smatch m;
        const std::string info = x_tool({"xwininfo", "-id", id});
        ASSERT_TRUE(std::regex_search(info, m, std::regex(R"(Absolute upper-left X:\s+(-?\d+)[\s\S]*Absolute upper-left Y:\s+(-?\d+)[\s\S]*Width:\s+(\d+))")))
            << info;
        const int x = std::stoi(m[1]) + std::stoi(m[3]) - 23, y = std::stoi(m[2]) + 23;
        x_tool({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
        x_tool({"xdotool", "sleep", "0.4", "click", "1"});
    }

    bool log_has_prefix(const std::string& prefix) const { return test::has_prefix(log_texts(log()), prefix); }

    void expect_clean_end(std::chrono::seconds within) {
        const auto code = program->wait_for(within);
        ASSERT_TRUE(code) << "the program must end";
        EXPECT_EQ(*code, 0);
        const auto lines = log_texts(log());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Reelvane beendet");
    }

    std::string python_;
    std::unique_ptr<test::TestSession> session;
    std::optional<platform::ChildProcess> program;
};

TEST_F(MainWindowTest, OpensCentredWithoutFrameWithItsIconAndMinimumSize) {
    start();
    const std::string id = window_id();
    ASSERT_FALSE(id.empty()) << "no window";
    ASSERT_TRUE(wait_map_state(id, "IsViewable"));

    const std::string info = x_tool({"xwininfo", "-id", id});
    EXPECT_NE(info.find("Width: 1280"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 800"), std::string::npos) << info;
    // Centred on the 1920 x 1080 screen.
    EXPECT_NE(info.find("Absolute upper-left X:  320"), std::string::npos) << info;
    EXPECT_NE(info.find("Absolute upper-left Y:  140"), std::string::npos) << info;

    const std::string props = x_tool({"xprop", "-id", id, "-notype", "WM_NAME", "WM_NORMAL_HINTS", "_MOTIF_WM_HINTS",
                                      "_NET_WM_ICON", "XdndAware", "_NET_WM_STATE"});
    EXPECT_NE(props.find("WM_NAME = \"Reelvane\""), std::string::npos) << props;
    EXPECT_NE(props.find("program specified minimum size: 960 by 620"), std::string::npos) << props;
    // Motif hints: flags "decorations", decorations none.
    EXPECT_NE(props.find("_MOTIF_WM_HINTS = 0x2, 0x0"), std::string::npos) << props;
    EXPECT_NE(props.find("Icon (64 x 64)"), std::string::npos) << props.substr(0, 400);
    EXPECT_NE(props.find("XdndAware:  not found."), std::string::npos) << "no drop target";
    EXPECT_EQ(props.find("SKIP_TASKBAR"), std::string::npos) << "a normal start has its taskbar entry";
    const std::string focus = x_tool({python_, REELVANE_TEST_DATA "/x11/x_window.py", "focus"});
    EXPECT_EQ(std::stoul(focus, nullptr, 16), std::stoul(id, nullptr, 16)) << "activated when shown";

    program->signal(SIGTERM);
    expect_clean_end(15s);
}

// With a tray on the session bus (a test watcher with a host): closing hides
// the window to the tray, the tray's Open shows it, its Quit closes the open
// window and ends the program.
class MainWindowWithTray : public MainWindowTest {
protected:
    void SetUp() override {
        set_up({.x = true, .pulse = true, .dbus = true});
        auto gdbus = test::require_program("gdbus");
        ASSERT_TRUE(gdbus) << gdbus.error();
        const fs::path ready = session->root() / "watcher.ready";
        auto started = session->spawn(
            {test::tool_path("sni_watcher").string(), "--record", record().string(), "--ready", ready.string()});
        ASSERT_TRUE(started) << started.error();
        watcher = std::move(*started);
        ASSERT_TRUE(test::wait_until([&] { return fs::exists(ready); }, 10s));
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        if (watcher) watcher->stop();
    }

    // The program with its window shown and its item in the tray; the item's service name.
    std::string start_in_tray(std::string& id) {
        start();
        std::string service;
        EXPECT_TRUE(test::wait_until(
            [&] {
                std::ifstream in(record());
                std::string line;
                if (!std::getline(in, line)) return false;
                service = nlohmann::json::parse(line)["service"];
                return true;
            },
            30s))
            << "the tray item never registered";
        id = window_id();
        EXPECT_FALSE(id.empty());
        EXPECT_TRUE(wait_map_state(id, "IsViewable"));
        // The watcher's answer about its host follows the registration.
        std::this_thread::sleep_for(1s);
        return service;
    }

    void menu_event(const std::string& service, int id) {
        x_tool({"gdbus", "call", "--session", "--dest", service, "--object-path", "/MenuBar", "--method",
                "com.canonical.dbusmenu.Event", std::to_string(id), "clicked", "<0>", "0"});
    }

    fs::path record() const { return session->root() / "watcher.jsonl"; }
    std::optional<platform::ChildProcess> watcher;
};

TEST_F(MainWindowWithTray, CloseHidesToTheTrayAndASecondStartShowsIt) {
    std::string id;
    start_in_tray(id);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(test::wait_until([&] { return has_thread(program->pid(), "erkennung"); }, 30s));
    std::this_thread::sleep_for(2s);  // the game watch has had its first pass
    auto before = thread_names(program->pid());
    std::sort(before.begin(), before.end());
    before.erase(std::unique(before.begin(), before.end()), before.end());

    ASSERT_TRUE(close_until_unmapped(id)) << "closing hides the window";
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(program->running());
    EXPECT_EQ(map_state(id), "IsUnMapped");
    // Everything that ran before runs on: the game watch, the recording
    // when one runs, the window's own thumbnail loader.
    for (const auto& name : before) EXPECT_TRUE(has_thread(program->pid(), name)) << name;
    EXPECT_TRUE(has_thread(program->pid(), "vorschau"));

    auto second = session->run({REELVANE_EXE}, 30s);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->exit_code, 0);
    EXPECT_TRUE(wait_map_state(id, "IsViewable")) << "the second start shows the same window";
    EXPECT_EQ(window_id(), id);

    // Quit while the window is open: the window closes, then the program ends.
    program->signal(SIGTERM);
    expect_clean_end(15s);
}

TEST_F(MainWindowWithTray, QuitWhileHiddenEndsAtOnce) {
    std::string id;
    start_in_tray(id);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(close_until_unmapped(id));
    program->signal(SIGTERM);
    expect_clean_end(15s);
}

TEST_F(MainWindowWithTray, OpenShowsTheHiddenWindowAndQuitClosesIt) {
    std::string id;
    const std::string service = start_in_tray(id);
    ASSERT_FALSE(HasFailure());

    ASSERT_TRUE(close_until_unmapped(id));
    menu_event(service, 1);  // "Reelvane öffnen"
    EXPECT_TRUE(wait_map_state(id, "IsViewable")) << "the tray's Open shows the hidden window";

    // The title bar's own "x" hides to the tray too.
    click_close_button(id);
    EXPECT_TRUE(wait_map_state(id, "IsUnMapped")) << "x hides the window to the tray";
    EXPECT_TRUE(program->running());
    menu_event(service, 1);
    EXPECT_TRUE(wait_map_state(id, "IsViewable"));

    menu_event(service, 3);  // "Beenden"
    expect_clean_end(15s);
}

// A desktop that shows no tray icon (no session bus here), under a window
// manager that iconifies: closing must not leave an invisible program that
// only a signal can end.
class MainWindowWithoutTray : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        if (HasFatalFailure()) return;
        auto started = session->start_openbox();
        ASSERT_TRUE(started) << started.error();
        wm = std::move(*started);
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        if (wm && wm->running()) {
            wm->signal(SIGKILL);
            (void)wm->wait_for(10s);
        }
    }
    std::optional<platform::ChildProcess> wm;
};

TEST_F(MainWindowWithoutTray, CloseButtonMinimisesAndTheDesktopsCloseEndsTheProgram) {
    start();
    const std::string id = window_id();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(wait_map_state(id, "IsViewable"));
    ASSERT_TRUE(test::wait_until([&] { return log_has_prefix("Tray-Symbol nicht sichtbar: "); }, 30s));
    ASSERT_TRUE(test::wait_until([&] { return log_has_prefix("Aufnahme gestartet ("); }, 60s)) << "no recording";
    std::this_thread::sleep_for(1s);  // the first frames under llvmpipe

    click_close_button(id);
    std::string state;
    EXPECT_TRUE(test::wait_until(
        [&] {
            state = x_tool({"xprop", "-id", id, "WM_STATE"});
            return state.find("Iconic") != std::string::npos;
        },
        30s, 100ms))
        << "minimised, not hidden: " << state;
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(program->running());
    EXPECT_FALSE(log_has("Reelvane beendet"));

    // A dock's "Quit" or the frame's close: the tray's "Beenden" path.
    ASSERT_TRUE(close_until(id, [&] { return program->wait_for(0ms).has_value(); }));
    expect_clean_end(15s);
    EXPECT_TRUE(log_has_prefix("[eigen] Aufnahme gestoppt")) << "the recording stopped before the end";
}

TEST_F(MainWindowTest, ADisplayThatCannotBeOpenedIsLoggedAndTheProgramGoesOn) {
    start({}, {{"DISPLAY", ":4711"}});
    ASSERT_TRUE(test::wait_until(
        [&] {
            for (const auto& line : log_texts(log()))
                if (line.starts_with("Fenster konnte nicht geöffnet werden: ") && line.size() > 38) return true;
            return false;
        },
        30s));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(program->running());
    program->signal(SIGTERM);
    expect_clean_end(15s);
}


TEST_F(MainWindowTest, ScreenshotModeOpensUnfocusedWithoutTaskbarEntryAndReallyCloses) {
    const fs::path shots = session->root() / "bilder" / "neu";
    const fs::path check = session->root() / "close-check.txt";
    start({"--ui-shot", shots.string()}, {{"TW_CLOSE_CHECK", check.string()}});
    const std::string id = window_id();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(wait_map_state(id, "IsViewable"));
    EXPECT_TRUE(fs::is_directory(shots)) << "the folder is made";

    const std::string state = x_tool({"xprop", "-id", id, "-notype", "_NET_WM_STATE"});
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << state;
    const std::string focus = x_tool({python_, REELVANE_TEST_DATA "/x11/x_window.py", "focus"});
    EXPECT_NE(std::stoul(focus, nullptr, 16), std::stoul(id, nullptr, 16)) << "not activated";

    ASSERT_TRUE(close_until(id, [&] { return program->wait_for(0ms).has_value(); }));
    const auto code = program->wait_for(10s);
    ASSERT_TRUE(code) << "the screenshot mode ends with its window";
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(test::read_text(check), "Fenster übrig nach Schließen: 0 []");
}

}  // namespace
}  // namespace reelvane
