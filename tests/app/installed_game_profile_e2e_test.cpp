// A game that only a launcher's records know (Lutris's database, Heroic's
// Legendary records, a desktop entry) is detected when a process runs from
// its install folder, and its game profile shapes the recording.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app_fakes.hpp"
#include "games/game_watch.hpp"
#include "support/pattern_client.hpp"
#include "support/sqlite_fixture.hpp"
#include "support/x_session_test.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// An X session whose home holds one game in each launcher's records, none
// of them known to the program's own table, and nothing from the machine's
// own desktop entries.
class InstalledGameSession : public test::XSessionTest {
protected:
    fs::path celeste_dir;
    fs::path tiny_exe;
    fs::path foo_exe;

    void SetUp() override {
        test::XSessionTest::SetUp();
        const fs::path home = session_->home();
        ::setenv("XDG_DATA_DIRS", (session_->root() / "share").c_str(), 1);
        ::setenv("FLATPAK_SYSTEM_DIR", (session_->root() / "flatpak").c_str(), 1);
        ::unsetenv("WINEPREFIX");
        home_.emplace(home);

        celeste_dir = home / "Games/celeste";
        test::write_sqlite(session_->data_home() / "lutris/pga.db",
                           fmt::format("CREATE TABLE games (id INTEGER PRIMARY KEY, name TEXT, slug TEXT, executable TEXT,"
                                       " directory TEXT, installed INTEGER);"
                                       "INSERT INTO games VALUES (3, 'Celeste', 'celeste', NULL, '{}', 1);",
                                       celeste_dir.string()));
        tiny_exe = home / "Games/Heroic/Tiny Quest/bin/tiny";
        test::write_text(session_->config_home() / "heroic/legendaryConfig/legendary/installed.json",
                         fmt::format(R"({{"Sugar": {{"title": "Tiny Quest", "install_path": "{}", "executable": "bin/tiny"}}}})",
                                     tiny_exe.parent_path().parent_path().string()));
        foo_exe = home / "opt/foo/foo-game";
        test::write_text(session_->data_home() / "applications/foo.desktop",
                         fmt::format("[Desktop Entry]\nType=Application\nName=Foo Quest\nExec=\"{}\" %U\nCategories=Game;\n",
                                     foo_exe.string()));
        // The test window program where each launcher put its game, before
        // the first scan looks.
        for (const fs::path& exe : {celeste_dir / "Celeste.bin.x86_64", tiny_exe, foo_exe}) {
            fs::create_directories(exe.parent_path());
            fs::copy_file(test::tool_path("pattern_window"), exe);
        }
    }

    test::PatternClient start_game(const fs::path& exe, const std::string& title) {
        auto client = test::start_pattern_window(*session_, {"--size", "800x600", "--title", title}, 15s, {exe.string()});
        EXPECT_TRUE(client) << client.error();
        return client ? std::move(*client) : test::PatternClient{};
    }

    // One game-watch pass; the game it tells the recorder thread is then
    // ticked on the supervisor with a fake engine, as that thread would.
    void watch_pass() {
        {
            test::CommandTaker recorder(rig.commands);
            AppGameWatchHost host(rig.parts());
            GameWatch watch(host);
            watch.pass();
            for (const auto& changed : recorder.games()) told = changed;
        }
        test::tick_now(rig.supervisor, rig.engine,
                       TickInput{.settings = rig.settings.snapshot(), .game = told.game, .game_pid = told.pid});
    }
    void TearDown() override {
        rig.threads.stop_all();
        test::XSessionTest::TearDown();
    }

    std::optional<test::PrivateProgramHome> home_;
    test::GameWatchRig rig{settings_default()};
    command::GameChanged told;
};

TEST_F(InstalledGameSession, ProcessInTheLutrisFolderGetsItsProfile) {
    Settings s = settings_default();
    s.only_in_game = false;
    s.profiles["s:celeste"] = GameProfile{.fps = 144, .quality = 18, .clip_seconds = 60, .capture_game = true,
                                          .audio_tracks = false, .input_overlay = false, .facecam = false};
    rig.settings.store(s);

    // Lutris names no executable: the folder alone places the process.
    const auto running = start_game(celeste_dir / "Celeste.bin.x86_64", "Celeste");
    watch_pass();
    ASSERT_TRUE(rig.game.game());
    EXPECT_EQ(rig.game.game()->id, "s:celeste");
    EXPECT_EQ(rig.game.pid(), static_cast<std::uint32_t>(running.process.pid()));
    ASSERT_EQ(rig.engine.start_count(), 1u);
    const RecorderConfig& c = rig.engine.starts[0].config;
    EXPECT_EQ(c.fps, 144u);
    EXPECT_EQ(c.quality, 18u);
    EXPECT_EQ(c.clip_seconds, 60u);
    EXPECT_EQ(c.window_pid, static_cast<std::uint32_t>(running.process.pid()));
    EXPECT_EQ(rig.env.take_log(), std::vector<std::string>{"Aufnahme gestartet (Monitor DP-1, Spiel: Celeste mit Spielprofil, 144 FPS, "
                                            "nur Spiel-Fenster)"});
}

TEST_F(InstalledGameSession, HeroicAndDesktopGamesByTheirExecutables) {
    for (const auto& [exe, id] : {std::pair{tiny_exe, "s:tinyquest"}, std::pair{foo_exe, "s:fooquest"}}) {
        SCOPED_TRACE(id);
        auto game = start_game(exe, "Game");
        ProcessTable table;
        const auto found = detect_running_game(table);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->game.id, id);
        EXPECT_EQ(found->pid, static_cast<std::uint32_t>(game.process.pid()));
        EXPECT_EQ(game_for_pid(found->pid)->id, id);
        game.process.stop();
    }
}

}  // namespace
}  // namespace reelvane
