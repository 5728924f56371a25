// The normal start with every service faked: the order of the steps, what is
// logged, what a second instance does, and the main loop's commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "app/startup.hpp"
#include "app_fakes.hpp"
#include "base/folders.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings s = settings_default();
        s.save_dir = (home.path() / "Clips").string();
        s.autostart = true;
        s.hotkey_toggle = "F9";
        store_settings(s);
    }
    void TearDown() override { window_commands().replace(std::nullopt); }

    void step(std::string what) { steps.push_back(std::move(what)); }

    StartupServices services() {
        return StartupServices{
            .remove_splash_copies = [this] { step("splash-copies"); },
            .migrate_clip_folder =
                [this](const std::string& dir) -> std::optional<std::string> {
                step("migrate " + fs::path(dir).filename().string());
                return "Clip-Ordner umbenannt";
            },
            .cleanup_old_installation =
                [this](const fs::path& data) -> std::optional<std::string> {
                step("cleanup " + data.filename().string());
                return std::nullopt;
            },
            .set_autostart =
                [this](bool on) -> Status {
                step(on ? "autostart on" : "autostart off");
                return std::unexpected("egal");
            },
            .remove_legacy_ffmpeg =
                [this] {
                    step("ffmpeg");
                    return true;
                },
            .refresh_shell_icons =
                [this](const fs::path&) {
                    step("icons");
                    return true;
                },
            .start_tray_thread = [this](WindowCommandSender) { step("tray"); },
            .start_hotkey_thread = [this] { step("hotkeys"); },
            .register_hotkeys =
                [this](const std::string& a, const std::string& b, const std::string& c) -> Status {
                step("register " + a + "," + b + "," + c);
                if (hotkey_error.empty()) return {};
                return std::unexpected(hotkey_error);
            },
            .hotkey_warning_notice = [this](std::string e) { step("balloon " + e); },
            .update_check_loop = [this] { step("update-check"); },
            .start_game_watch = [this] { step("erkennung"); },
            .start_temp_clip_thread = [this] { step("temp-clips"); },
            .refresh_game_icons_thread = [this] { step("game-icons"); },
            .run_main_window = [this] { step("window"); },
            .show_main_window = [this] { step("show"); },
            .pump_messages_for = [this](std::chrono::milliseconds) { ++pumps; },
        };
    }

    StartupHooks hooks() {
        return StartupHooks{
            .install_quit_signal_handlers = [this] { step("signal handlers"); },
            .single_instance =
                [this] {
                    step("single-instance");
                    return alone;
                },
            .start_show_window_listener = [this](WindowCommandSender, std::function<void()>) { step("listener"); },
            .start_quit_signal_thread = [this](WindowCommandSender) { step("signals"); },
            .start_detached =
                [this](std::function<void()> body) {
                    step("thread:");
                    body();
                },
            .log = [this](std::string_view line) { step("log " + std::string(line)); },
            .is_installed_copy = [this] { return installed; },
        };
    }

    bool start(Arguments args = {"Reelvane"}) { return start_up(args, services(), hooks(), sender); }

    test::TempDir home{"reelvane-startup"};
    test::AppStateReset reset{home.path()};
    std::vector<std::string> steps;
    std::string hotkey_error;
    bool alone = true;
    bool installed = true;
    std::atomic<int> pumps{0};
    std::optional<WindowCommandSender> sender;
};

TEST_F(StartupTest, StepsInOrder) {
    fs::create_directories(*data_dir() / "EBWebView" / "Default");
    ASSERT_TRUE(start());
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "signal handlers",
                         "single-instance",
                         "thread:", "splash-copies",
                         "log Reelvane 0.6.16 gestartet",
                         "migrate Clips", "log Clip-Ordner umbenannt",
                         "cleanup app.tarnwick.desktop",
                         "autostart on",
                         "ffmpeg", "log Alte ffmpeg.exe entfernt (wird nicht mehr gebraucht)",
                         "icons", "log Icons für 0.6.16 beim System aufgefrischt",
                         "tray",
                         "listener",
                         "signals",
                         "hotkeys",
                         "register F8,F9,Shift+F8",
                         "erkennung",
                         "thread:", "update-check",
                         "temp-clips",
                         "thread:", "game-icons",
                         "window",
                     }));
    EXPECT_FALSE(fs::exists(*data_dir() / "EBWebView"));
    EXPECT_TRUE(window_commands().lock()->has_value());
    EXPECT_TRUE(sender.has_value());
}

TEST_F(StartupTest, AnUnusableSettingsFileIsToldOnceAndLeftoversGoRightAfterTheStartLine) {
    StartupServices sv = services();
    sv.settings_unreadable_notice = [this] { step("notice"); };
    sv.remove_interrupted_writes = [this](const std::string& dir) -> std::optional<std::string> {
        step("leftovers " + fs::path(dir).filename().string());
        return "Reste abgebrochener Speicherungen entfernt: x.part.mp4";
    };
    StartupHooks h = hooks();
    h.settings_unreadable = [] { return std::optional<std::string>("/h/settings.json: kein gültiges JSON"); };
    ASSERT_TRUE(start_up({"Reelvane"}, sv, h, sender));
    const std::vector<std::string> want = {
        "log Reelvane 0.6.16 gestartet",
        "log Einstellungen nicht lesbar – es gelten die Standardwerte; die Datei bleibt unverändert "
        "(/h/settings.json: kein gültiges JSON)",
        "thread:", "notice",
        "leftovers Clips", "log Reste abgebrochener Speicherungen entfernt: x.part.mp4",
        "migrate Clips",
    };
    EXPECT_NE(std::search(steps.begin(), steps.end(), want.begin(), want.end()), steps.end()) << ::testing::PrintToString(steps);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "notice"), 1);

    // A file that loaded says nothing.
    steps.clear();
    window_commands().replace(std::nullopt);
    h.settings_unreadable = [] { return std::optional<std::string>(); };
    sv.remove_interrupted_writes = [](const std::string&) { return std::optional<std::string>(); };
    ASSERT_TRUE(start_up({"Reelvane"}, sv, h, sender));
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "notice"), 0);
    const auto started = std::find(steps.begin(), steps.end(), "log Reelvane 0.6.16 gestartet");
    ASSERT_NE(started, steps.end());
    ASSERT_NE(started + 1, steps.end());
    EXPECT_EQ(*(started + 1), "migrate Clips");
}

TEST_F(StartupTest, SecondInstanceDoesNothingElse) {
    alone = false;
    app_state().settings.replace(std::nullopt);
    EXPECT_FALSE(start());
    EXPECT_EQ(steps, (std::vector<std::string>{"signal handlers", "single-instance"}));
    EXPECT_FALSE(app_state().settings.copy()) << "no settings read";
}

TEST_F(StartupTest, CopyOutsideTheInstallFolderLeavesAutostartAndFilesBesideIt) {
    installed = false;
    ASSERT_TRUE(start());
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "autostart on"), 0);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "ffmpeg"), 0);
}

TEST_F(StartupTest, HotkeyFailureIsLoggedAndShownLater) {
    hotkey_error = "Kürzel \"F8\" ist schon vergeben";
    ASSERT_TRUE(start());
    const auto at = std::find(steps.begin(), steps.end(), "register F8,F9,Shift+F8");
    ASSERT_NE(at, steps.end());
    EXPECT_EQ(*(at + 1), "log Tastenkürzel nicht aktiv: Kürzel \"F8\" ist schon vergeben");
    EXPECT_EQ(*(at + 2), "thread:");
    EXPECT_EQ(*(at + 3), "balloon Kürzel \"F8\" ist schon vergeben");
    EXPECT_EQ(*(at + 4), "erkennung") << "the start goes on";
}

TEST_F(StartupTest, WindowAtStartUnlessAutostartedMinimised) {
    const struct {
        Arguments args;
        bool start_minimized;
        bool window;
    } cases[] = {
        {{"Reelvane"}, true, true},
        {{"Reelvane", "--autostart"}, true, false},
        {{"Reelvane", "--autostart"}, false, true},
        {{"Reelvane", "--Autostart"}, true, true},
    };
    for (const auto& c : cases) {
        Settings s = settings_snapshot();
        s.start_minimized = c.start_minimized;
        store_settings(s);
        steps.clear();
        ASSERT_TRUE(start(c.args));
        EXPECT_EQ(steps.back() == "window", c.window) << c.args.back() << " " << c.start_minimized;
    }
}

TEST_F(StartupTest, EmptySlotsAreSkipped) {
    ASSERT_TRUE(start_up({"Reelvane"}, StartupServices{}, hooks(), sender));
    EXPECT_EQ(steps, (std::vector<std::string>{"signal handlers", "single-instance", "log Reelvane 0.6.16 gestartet", "listener",
                                               "signals"}));
}

TEST_F(StartupTest, MainLoopShowsTheWindowAgainAndEndsOnQuit) {
    ASSERT_TRUE(start());
    steps.clear();
    // Each command follows a time-out of the loop, at which it pumps the window messages.
    std::thread commands([this, s = *sender] {
        while (pumps.load() < 1) std::this_thread::sleep_for(10ms);
        s.try_send(WindowCommand::show);
        while (pumps.load() < 2) std::this_thread::sleep_for(10ms);
        s.try_send(WindowCommand::quit);
    });
    main_loop(services());
    commands.join();
    EXPECT_EQ(steps, std::vector<std::string>{"window"});
}

TEST_F(StartupTest, MainLoopEndsWhenTheWindowClosedOnAQuit) {
    ASSERT_TRUE(start());
    auto sv = services();
    sv.run_main_window = [this] {
        step("window");
        app_state().quit_requested = true;  // as the window does when it takes Quit
    };
    sender->try_send(WindowCommand::show);
    main_loop(sv);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "window"), 2);
}

TEST_F(StartupTest, MainLoopEndsWithoutAReceiver) {
    window_commands().replace(std::nullopt);
    main_loop(services());
    SUCCEED();
}

}  // namespace
}  // namespace reelvane
