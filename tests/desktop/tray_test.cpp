/*
 * Runs tray_command against a fixture that is at once the test and the TrayActions it calls, then
 * checks the order of effects in one shared log. Callbacks, repaint requests and drained window
 * commands land there as text, so a single vector comparison proves the sequence. The remaining
 * tests cover the menu's ids and commands, a Tray whose session bus address leads nowhere, and the
 * cutting of balloon text to a UTF-16 limit.
 */
#include "desktop/tray.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/ui_context.hpp"
#include "support/private_home.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "base/text.hpp"

namespace reelvane {
namespace {

// Every party of a tray command writes into one log, so the order shows.
struct QuitOrder : ::testing::Test, TrayActions {
    struct RecordingWindow final : UiContext {
        explicit RecordingWindow(std::vector<std::string>& log) : log(log) {}
        void request_repaint() override { log.push_back("repaint"); }
        std::vector<std::string>& log;
    };

    void SetUp() override {
        // The recording window refers to this fixture's log, so TearDown unsets the context before
        // the log is destroyed.
        set_ui_context(std::make_shared<RecordingWindow>(log));
        auto [tx, rx] = make_channel<WindowCommand>();
        commands = std::move(tx);
        // Held by pointer so that a test can destroy the receiver early and thereby close the
        // channel.
        window_commands = std::make_unique<Receiver<WindowCommand>>(std::move(rx));
    }
    void TearDown() override { set_ui_context(nullptr); }

    // request_quit writes no log entry of its own; this suffix on later entries shows whether it
    // had already run.
    std::string flag() const { return quit_requested ? " (flag set)" : " (flag clear)"; }

    void request_quit() override { quit_requested = true; }
    void show_main_window() override { log.push_back("show window"); }
    bool main_window_hidden() override {
        log.push_back("ask hidden" + flag());
        return hidden;
    }
    void save_clip() override { log.push_back("save clip"); }
    void shutdown_once() override { log.push_back("shutdown" + flag()); }
    // queued() runs before the push, so "command quit" lands ahead of this entry. A count of 1
    // proves that the quit command was sent before the watchdog was armed.
    void start_quit_watchdog() override { log.push_back("watchdog, queued " + std::to_string(queued())); }

    TrayActions& actions(bool window_hidden) {
        hidden = window_hidden;
        return *this;
    }

    // Drains the window-command channel into the log as it goes.
    std::size_t queued() {
        std::size_t n = 0;
        // The receiver is null once a test has closed the channel; the count is then 0.
        if (!window_commands) return n;
        for (const auto c : window_commands->drain()) {
            log.push_back(c == WindowCommand::quit ? "command quit" : "command show");
            ++n;
        }
        return n;
    }

    std::vector<std::string> log;
    bool quit_requested = false;
    bool hidden = false;
    WindowCommandSender commands;
    std::unique_ptr<Receiver<WindowCommand>> window_commands;
};

TEST_F(QuitOrder, HiddenWindowShutsDownAtOnceThenStillSendsQuitAndArmsTheWatchdog) {
    tray_command(actions(true), commands, TrayCommand::quit);
    EXPECT_EQ(log, (std::vector<std::string>{"ask hidden (flag set)", "shutdown (flag set)", "command quit",
                                             "watchdog, queued 1", "repaint"}));
}

TEST_F(QuitOrder, OpenWindowIsAskedToCloseAndTheWatchdogForcesTheRest) {
    tray_command(actions(false), commands, TrayCommand::quit);
    // Unlike the hidden case there is no "shutdown" entry: with the window open, tray_command
    // sends the quit command and arms the watchdog, but does not call shutdown_once itself.
    EXPECT_EQ(log, (std::vector<std::string>{"ask hidden (flag set)", "command quit", "watchdog, queued 1", "repaint"}));
}

TEST_F(QuitOrder, OpenShowsTheWindowBeforeTheShowCommandAndSaveSavesANormalClip) {
    tray_command(actions(true), commands, TrayCommand::open);
    // Nothing drains the channel during open, so "command show" appears here, after "repaint". Its
    // place in the log tells when it was read, not when it was sent.
    log.push_back("queued " + std::to_string(queued()));
    tray_command(actions(true), commands, TrayCommand::save_clip);
    EXPECT_EQ(log, (std::vector<std::string>{"show window", "repaint", "command show", "queued 1", "save clip", "repaint"}));
    EXPECT_FALSE(quit_requested);
}

TEST_F(QuitOrder, AClosedCommandChannelIsIgnored) {
    window_commands.reset();
    tray_command(actions(false), commands, TrayCommand::quit);
    tray_command(actions(false), commands, TrayCommand::open);
    // A failed send must not cut the command short: the repaint still comes last, and the quit
    // flag is still set.
    EXPECT_EQ(log.back(), "repaint");
    EXPECT_TRUE(quit_requested);
}

TEST(TrayMenu, EntriesAndTheirCommands) {
    const auto items = tray_menu_items();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].label, "Reelvane öffnen");
    EXPECT_EQ(items[1].label, "Clip speichern");
    EXPECT_TRUE(items[2].separator);
    EXPECT_EQ(items[3].label, "Beenden");
    EXPECT_EQ(tray_menu_command(items[0].id), TrayCommand::open);
    EXPECT_EQ(tray_menu_command(items[1].id), TrayCommand::save_clip);
    EXPECT_EQ(tray_menu_command(items[3].id), TrayCommand::quit);
    // The separator has an id too, but neither it nor 0 may map to a command.
    EXPECT_EQ(tray_menu_command(items[2].id), std::nullopt);
    EXPECT_EQ(tray_menu_command(0), std::nullopt);
}

// Without a session bus the item never exists: balloons are dropped, the
// removal returns at once, and the thread goes with its owner.
TEST(TrayWithoutBus, BalloonAndRemovalDoNothingAndTheThreadIsJoined) {
    test::TempDir home{"reelvane-tray-nobus"};
    test::use_private_home(home.path());
    test::ScopedEnv env;
    // No socket is created at this path in the fresh directory, so connecting to the bus fails.
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.path() / "kein-bus").string());
    struct Unused final : TrayActions {
        void request_quit() override { ADD_FAILURE(); }
        void show_main_window() override { ADD_FAILURE(); }
        bool main_window_hidden() override { return false; }
        void save_clip() override { ADD_FAILURE(); }
        void shutdown_once() override { ADD_FAILURE(); }
        void start_quit_watchdog() override { ADD_FAILURE(); }
    } actions;
    auto [tx, rx] = make_channel<WindowCommand>();
    {
        // The inner scope destroys the tray, and with it the thread, while actions and the channel
        // are still alive. The receiver is checked after that, when no late command can arrive.
        Tray tray(tx, actions);
        tray.balloon("vor dem Tray", "geht verloren");
        tray.remove_icon();
    }
    EXPECT_FALSE(rx.try_recv());
}

std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(CutToUtf16Units, WholeCodePointsWithinTheLimit) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units
    // One unit of the limit is not available to text: 255 letters remain of 300, and a limit of 1
    // leaves nothing. With 254 letters the emoji would need units 255 and 256, so it is dropped
    // whole; after 253 letters it fills 254 and 255, and the "b" behind it goes.
    const struct {
        const char* name;
        std::string text;
        std::size_t units;
        std::string want;
    } cases[] = {
        {"300 letters to 255", repeat("a", 300), kBalloonTextUnits, repeat("a", 255)},
        {"two-byte letters count one unit", repeat("ä", 300), kBalloonTextUnits, repeat("ä", 255)},
        {"a pair that would not fit is left out", repeat("a", 254) + emoji, kBalloonTextUnits, repeat("a", 254)},
        {"a pair that fits stays", repeat("a", 253) + emoji + "b", kBalloonTextUnits, repeat("a", 253) + emoji},
        {"titles stop at 63", repeat("T", 80), kBalloonTitleUnits, repeat("T", 63)},
        {"short text unchanged", "Reelvane-Update verfügbar", kBalloonTitleUnits, "Reelvane-Update verfügbar"},
        {"invalid bytes become U+FFFD", std::string("a\xFF" "b\xC3"), 10, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
        {"a surrogate in UTF-8 is invalid", "\xED\xA0\x80", 10, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"empty stays empty", "", kBalloonTextUnits, ""},
        {"no room at all", "abc", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = cut_to_utf16_units(c.text, c.units);
        EXPECT_EQ(got, c.want);
        EXPECT_TRUE(is_valid_utf8(got));
    }
}

}  // namespace
}  // namespace reelvane
