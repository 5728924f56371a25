#include "desktop/tray.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "base/text.hpp"

namespace reelvane {
namespace {

// Every party of a tray command writes into one log, so the order shows.
struct QuitOrder : ::testing::Test {
    struct RecordingWindow final : UiContext {
        explicit RecordingWindow(std::vector<std::string>& log) : log(log) {}
        void request_repaint() override { log.push_back("repaint"); }
        std::vector<std::string>& log;
    };

    void SetUp() override {
        app_state().quit_requested.store(false);
        set_ui_context(std::make_shared<RecordingWindow>(log));
        auto [tx, rx] = make_channel<WindowCommand>();
        commands = std::move(tx);
        window_commands = std::make_unique<Receiver<WindowCommand>>(std::move(rx));
    }
    void TearDown() override {
        set_ui_context(nullptr);
        app_state().quit_requested.store(false);
    }

    std::string flag() const { return app_state().quit_requested.load() ? " (flag set)" : " (flag clear)"; }

    TrayActions actions(bool hidden) {
        TrayActions a;
        a.request_quit = [] { app_state().quit_requested.store(true); };
        a.show_main_window = [this] { log.push_back("show window"); };
        a.main_window_hidden = [this, hidden] {
            log.push_back("ask hidden" + flag());
            return hidden;
        };
        a.save_clip = [this](bool temp) { log.push_back(temp ? "save temp" : "save clip"); };
        a.shutdown_once = [this] { log.push_back("shutdown" + flag()); };
        a.start_quit_watchdog = [this] {
            log.push_back("watchdog, queued " + std::to_string(queued()));
        };
        return a;
    }

    // Drains the window-command channel into the log as it goes.
    std::size_t queued() {
        std::size_t n = 0;
        if (!window_commands) return n;
        for (const auto c : window_commands->drain()) {
            log.push_back(c == WindowCommand::quit ? "command quit" : "command show");
            ++n;
        }
        return n;
    }

    std::vector<std::string> log;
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
    EXPECT_EQ(log, (std::vector<std::string>{"ask hidden (flag set)", "command quit", "watchdog, queued 1", "repaint"}));
}

TEST_F(QuitOrder, OpenShowsTheWindowBeforeTheShowCommandAndSaveSavesANormalClip) {
    tray_command(actions(true), commands, TrayCommand::open);
    log.push_back("queued " + std::to_string(queued()));
    tray_command(actions(true), commands, TrayCommand::save_clip);
    EXPECT_EQ(log, (std::vector<std::string>{"show window", "repaint", "command show", "queued 1", "save clip", "repaint"}));
    EXPECT_FALSE(app_state().quit_requested.load());
}

TEST_F(QuitOrder, AClosedCommandChannelIsIgnored) {
    window_commands.reset();
    tray_command(actions(false), commands, TrayCommand::quit);
    tray_command(actions(false), commands, TrayCommand::open);
    EXPECT_EQ(log.back(), "repaint");
    EXPECT_TRUE(app_state().quit_requested.load());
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
    EXPECT_EQ(tray_menu_command(items[2].id), std::nullopt);
    EXPECT_EQ(tray_menu_command(0), std::nullopt);
}

TEST(TrayDispatch, NothingBeforeTheTrayThreadRuns) {
    app_state().quit_requested.store(false);
    tray_dispatch_command(TrayCommand::quit);
    EXPECT_FALSE(app_state().quit_requested.load());
    tray_balloon("vor dem Tray", "geht verloren");  // no tray yet: dropped, no crash
    tray_remove_icon();
}

std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(CutToUtf16Units, WholeCodePointsWithinTheLimit) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units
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
