// The normal start with its outside calls faked: the order of the one-time
// steps, what is logged, the hotkeys of the start, the window at the start,
// and the main loop's commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "app/startup.hpp"
#include "app_fakes.hpp"
#include "base/folders.hpp"
#include "support/core_parts.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StartupTest : public ::testing::Test, StartupDesk {
protected:
    void SetUp() override {
        // The fakes record just the last part of a path, so the expected lists read "Clips"
        // wherever the temporary folder lies.
        s.save_dir = (home.path() / "Clips").string();
        s.autostart = true;
        s.hotkey_toggle = "F9";
    }

    void step(std::string what) { steps.push_back(std::move(what)); }

    // StepsInOrder compares the whole list and has no such entry, so run_start_steps calling this
    // directly would fail that test.
    void remove_splash_copies(std::stop_token) override { step("splash-copies"); }
    std::optional<std::string> migrate_clip_folder(const std::string& dir) override {
        step("migrate " + fs::path(dir).filename().string());
        // A returned text is expected as the next log line; the nullopt of
        // cleanup_old_installation below adds none.
        return "Clip-Ordner umbenannt";
    }
    std::optional<std::string> cleanup_old_installation(const fs::path& data) override {
        step("cleanup " + data.filename().string());
        return std::nullopt;
    }
    Status set_autostart(bool on) override {
        step(on ? "autostart on" : "autostart off");
        // The error goes nowhere: StepsInOrder expects no log line for it and the steps after it
        // still run.
        return std::unexpected("egal");
    }
    bool remove_legacy_ffmpeg() override {
        step("ffmpeg");
        return true;
    }
    bool refresh_shell_icons(const fs::path&) override {
        step("icons");
        return true;
    }
    bool is_installed_copy() override { return installed; }
    void log(std::string_view line) override { step("log " + std::string(line)); }
    std::optional<std::string> settings_unreadable() override { return unreadable; }
    std::optional<std::string> remove_interrupted_writes(const std::string& dir) override {
        step("leftovers " + fs::path(dir).filename().string());
        return leftovers;
    }
    void remove_leftover_chunk_files(const Settings& settings) override {
        step("chunks " + fs::path(settings.save_dir).filename().string());
    }

    // The base is private, so the classes TEST_F derives from the fixture cannot convert
    // themselves to StartupDesk; this member can.
    StartupDesk& desk() { return *this; }

    // Must stay declared before private_home, which is built from its path and is destroyed first.
    test::TempDir home{"reelvane-startup"};
    test::PrivateProgramHome private_home{home.path()};
    Settings s = settings_default();
    std::vector<std::string> steps;
    bool installed = true;
    std::optional<std::string> unreadable;
    std::optional<std::string> leftovers;
};

TEST_F(StartupTest, StepsInOrder) {
    // A nested folder, so that only a recursive removal passes the check at the end. The removal
    // does not go through the desk and leaves no entry in steps.
    fs::create_directories(*data_dir() / "EBWebView" / "Default");
    EXPECT_FALSE(run_start_steps(s, desk()));
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "log Reelvane 0.6.16 gestartet",
                         "leftovers Clips",
                         "migrate Clips", "log Clip-Ordner umbenannt",
                         "chunks Clips",
                         "cleanup app.tarnwick.desktop",
                         "autostart on",
                         "ffmpeg", "log Alte ffmpeg.exe entfernt (wird nicht mehr gebraucht)",
                         "icons", "log Icons für 0.6.16 beim System aufgefrischt",
                     }));
    EXPECT_FALSE(fs::exists(*data_dir() / "EBWebView"));
}

TEST_F(StartupTest, AnUnusableSettingsFileIsToldOnceAndLeftoversGoRightAfterTheStartLine) {
    unreadable = "/h/settings.json: kein gültiges JSON";
    leftovers = "Reste abgebrochener Speicherungen entfernt: x.part.mp4";
    EXPECT_TRUE(run_start_steps(s, desk())) << "the caller tells the user";
    const std::vector<std::string> want = {
        "log Reelvane 0.6.16 gestartet",
        "log Einstellungen nicht lesbar – es gelten die Standardwerte; die Datei bleibt unverändert "
        "(/h/settings.json: kein gültiges JSON)",
        "leftovers Clips", "log Reste abgebrochener Speicherungen entfernt: x.part.mp4",
        "migrate Clips",
    };
    // Searches for want as one unbroken run: other steps may come before or after it, but none in
    // between.
    EXPECT_NE(std::search(steps.begin(), steps.end(), want.begin(), want.end()), steps.end()) << ::testing::PrintToString(steps);

    // A file that loaded says nothing.
    steps.clear();
    // With neither text set, the start line is followed directly by "leftovers Clips" and "migrate
    // Clips", and the return value turns false.
    unreadable.reset();
    leftovers.reset();
    EXPECT_FALSE(run_start_steps(s, desk()));
    // Stops the test before the indexing below could read past the end of a short list.
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[0], "log Reelvane 0.6.16 gestartet");
    EXPECT_EQ(steps[1], "leftovers Clips");
    EXPECT_EQ(steps[2], "migrate Clips");
}

TEST_F(StartupTest, CopyOutsideTheInstallFolderLeavesAutostartAndFilesBesideIt) {
    installed = false;
    EXPECT_FALSE(run_start_steps(s, desk()));
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "autostart on"), 0);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "ffmpeg"), 0);
}

struct FakeHotkeys final : HotkeyRegistrar {
    Status register_hotkeys(const std::string& a, const std::string& b, const std::string& c) override {
        // Recorded before the error is looked at, so a refused registration is listed too. An
        // empty error means success.
        registered.push_back(a + "," + b + "," + c);
        if (error.empty()) return {};
        return std::unexpected(error);
    }
    std::vector<std::string> registered;
    std::string error;
};

TEST_F(StartupTest, HotkeysOfTheStartAndTheirFailure) {
    FakeHotkeys hotkeys;
    EXPECT_EQ(register_start_hotkeys(hotkeys, s, desk()), std::nullopt);
    // F9 is the toggle key from SetUp; F8 and Shift+F8 come from settings_default.
    EXPECT_EQ(hotkeys.registered, std::vector<std::string>{"F8,F9,Shift+F8"});
    EXPECT_TRUE(steps.empty());

    hotkeys.error = "Kürzel \"F8\" ist schon vergeben";
    EXPECT_EQ(register_start_hotkeys(hotkeys, s, desk()), hotkeys.error) << "the text for the balloon";
    EXPECT_EQ(steps, std::vector<std::string>{"log Tastenkürzel nicht aktiv: Kürzel \"F8\" ist schon vergeben"});
    // The advice is appended after a single space, with no punctuation added to the error text.
    EXPECT_EQ(hotkey_warning_text(hotkeys.error), "Kürzel \"F8\" ist schon vergeben Ändere es in den Einstellungen.");
}

// Both the argument and the setting are needed, and the argument is matched by case: "--Autostart"
// with start_minimized on still opens the window.
TEST(StartsInTray, OnlyAutostartedAndMinimised) {
    const struct {
        Arguments args;
        bool start_minimized;
        bool tray;
    } cases[] = {
        {{"Reelvane"}, true, false},
        {{"Reelvane", "--autostart"}, true, true},
        {{"Reelvane", "--autostart"}, false, false},
        {{"Reelvane", "--Autostart"}, true, false},
    };
    for (const auto& c : cases) {
        Settings s = settings_default();
        s.start_minimized = c.start_minimized;
        EXPECT_EQ(starts_in_tray(c.args, s), c.tray) << c.args.back() << " " << c.start_minimized;
    }
}

// The window's runs and the pumping between them, as the main loop drives them.
class CountingWindowRuns final : public MainWindow {
public:
    // Returns at once, as if the user had closed the window immediately. on_run is called on the
    // thread of main_loop and has to be set before the loop starts.
    void run(AppLink&) override {
        runs.fetch_add(1);
        if (on_run) on_run();
    }
    void show() override {}
    bool hidden() override { return false; }
    void pump_messages(std::chrono::milliseconds) override { pumps.fetch_add(1); }

    // Atomic because the commands thread of the first loop test polls pumps while main_loop counts
    // it up.
    std::atomic<int> runs{0};
    std::atomic<int> pumps{0};
    std::function<void()> on_run;
};

TEST(MainLoop, ShowsTheWindowAgainAndEndsOnQuit) {
    test::CoreParts core;
    AppLink link = core.link();
    CountingWindowRuns window;
    // Each command follows a time-out of the loop, at which it pumps the window messages.
    std::thread commands([&window, s = core.window.sender()] {
        while (window.pumps.load() < 1) std::this_thread::sleep_for(10ms);
        // Sent after the first pump, so the loop has already been idle once; show then leads to
        // the single run the test counts.
        s.try_send(WindowCommand::show);
        while (window.pumps.load() < 2) std::this_thread::sleep_for(10ms);
        // Waits for the count to reach 2 and is queued behind show, so the expected course is
        // pump, run, pump, quit.
        s.try_send(WindowCommand::quit);
    });
    // Blocks the test thread until quit is taken; only then is the commands thread joined.
    main_loop(core.window, window, link);
    commands.join();
    EXPECT_EQ(window.runs, 1);
}

TEST(MainLoop, EndsWhenTheWindowClosedOnAQuit) {
    test::CoreParts core;
    AppLink link = core.link();
    CountingWindowRuns window;
    window.on_run = [&] { core.window.request_quit(); };  // as the window does when it takes Quit
    // Queued before the loop starts, so no second thread is needed. The run it causes requests the
    // quit from inside, and main_loop has to notice that once run returns, since nobody sends a
    // further command.
    core.window.sender().try_send(WindowCommand::show);
    main_loop(core.window, window, link);
    EXPECT_EQ(window.runs, 1);
}

}  // namespace
}  // namespace reelvane
