// Game detection, the games and icon test modes and the icon cache on a real
// X server with real processes: the test window program is started under
// the names that games run under.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "games/detection.hpp"
#include "games/icons.hpp"
#include "support/pattern_client.hpp"
#include "support/pe_builder.hpp"
#include "support/x_session_test.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// An X session whose HOME holds a Steam library with Hades and an Epic game in
// the Wine prefix, and copies of the test window under game names.
class GameDetectionSession : public test::XSessionTest {
protected:
    fs::path steam_common;
    fs::path tiny_exe;

    void SetUp() override {
        test::XSessionTest::SetUp();
        ::unsetenv("WINEPREFIX");  // the launchers' prefix is the session's ~/.wine
        // The machine's own game entries are not part of the fixture.
        ::setenv("XDG_DATA_DIRS", (session_->root() / "share").c_str(), 1);
        ::setenv("FLATPAK_SYSTEM_DIR", (session_->root() / "flatpak").c_str(), 1);
        const fs::path home = session_->home();
        const fs::path steamapps = home / ".steam/steam/steamapps";
        steam_common = steamapps / "common";
        fs::create_directories(steam_common / "Hades");
        test::write_text(steamapps / "appmanifest_1145360.acf",
                         "\"AppState\"\n{\n\t\"appid\"\t\t\"1145360\"\n\t\"name\"\t\t\"Hades – Battle Out of Hell\"\n"
                         "\t\"installdir\"\t\t\"Hades\"\n}\n");
        // An Epic game inside the Wine prefix whose executable carries an icon.
        const fs::path prefix = home / ".wine";
        fs::create_directories(prefix / "dosdevices");
        fs::create_directories(prefix / "drive_c/Games/Tiny");
        fs::create_symlink("../drive_c", prefix / "dosdevices/c:");
        tiny_exe = prefix / "drive_c/Games/Tiny/Tiny.exe";
        const auto pe = test::pe_with_icon(32, [](int x, int) { return x < 16 ? 0xff00ff00u : 0xff0000ffu; });
        test::write_text(tiny_exe, std::string_view(reinterpret_cast<const char*>(pe.data()), pe.size()));
        test::write_text(prefix / "drive_c/ProgramData/Epic/EpicGamesLauncher/Data/Manifests/tiny.item",
                         R"({"AppCategories":["games"],"DisplayName":"Tiny Quest",)"
                         R"("InstallLocation":"C:\\Games\\Tiny","LaunchExecutable":"Tiny.exe"})");
    }

    fs::path copy_tool(const std::string& name) {
        const fs::path copy = session_->root() / "bin" / name;
        fs::create_directories(copy.parent_path());
        fs::copy_file(test::tool_path("pattern_window"), copy, fs::copy_options::overwrite_existing);
        return copy;
    }
    test::PatternClient start(const std::vector<std::string>& launcher, std::vector<std::string> args) {
        auto client = test::start_pattern_window(*session_, args, 15s, launcher);
        EXPECT_TRUE(client) << client.error();
        return client ? std::move(*client) : test::PatternClient{};
    }
    // The Windows path that Proton shows in argv[0] for a file of ours.
    static std::string z_drive(const fs::path& p) {
        std::string s = "Z:" + p.string();
        std::replace(s.begin(), s.end(), '/', '\\');
        return s;
    }
    // A Wine loader running Hades: argv[0] is the game's Windows path.
    std::vector<std::string> wine_hades() {
        return {"bash", "-c", R"(exec -a "$0" "$1" "${@:2}")", z_drive(steam_common / "Hades/Hades.exe"),
                copy_tool("wine64-preloader").string()};
    }
    // Runs the program itself in the session, in its root folder.
    platform::RunResult run_program(std::vector<std::string> args) {
        platform::SpawnOptions o;
        o.argv = {REELVANE_EXE};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.env = session_->child_env();
        o.cwd = session_->root();
        auto r = platform::run_process(o, 60s);
        EXPECT_TRUE(r) << r.error();
        if (!r) return {};
        EXPECT_EQ(r->exit_code, 0) << r->err;
        return *r;
    }
    std::optional<RunningGame> detect() {
        ProcessTable table;
        return detect_running_game(table);
    }
};

TEST_F(GameDetectionSession, CopiedAsCs2IsCounterStrike2) {
    const auto cs2 = start({copy_tool("cs2.exe").string()}, {"--size", "800x600", "--title", "Counter-Strike 2"});
    const auto found = detect();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->game.name, "Counter-Strike 2");
    EXPECT_EQ(found->pid, static_cast<std::uint32_t>(cs2.process.pid()));
    EXPECT_TRUE(has_main_window(found->pid));
    EXPECT_EQ(largest_window_of_process(found->pid)->id, cs2.window);
    EXPECT_EQ(game_for_pid(found->pid)->id, "cs2");
}

TEST_F(GameDetectionSession, WineLoaderIsTheInstalledGameOfItsArgv0) {
    const auto hades = start(wine_hades(), {"--size", "1280x720", "--title", "Hades"});
    const auto found = detect();
    ASSERT_TRUE(found);
    // The name comes from the launcher's manifest: the scan placed it, not the folder rule.
    EXPECT_EQ(found->game.name, "Hades – Battle Out of Hell");
    EXPECT_EQ(found->pid, static_cast<std::uint32_t>(hades.process.pid()));
    ProcessTable table;
    table.refresh_one(found->pid);
    ASSERT_TRUE(table.find(found->pid));
    EXPECT_EQ(table.find(found->pid)->name, "Hades.exe");
    EXPECT_EQ(table.find(found->pid)->exe, fs::weakly_canonical(steam_common / "Hades/Hades.exe"));
}

TEST_F(GameDetectionSession, NarrowOrIconifiedWindowsAreNoGame) {
    {
        const auto narrow = start(wine_hades(), {"--size", "319x1000", "--title", "Hades"});
        EXPECT_FALSE(detect());
    }
    {
        const auto iconic = start(wine_hades(), {"--size", "1920x1080", "--title", "Hades", "--state", "iconic"});
        const auto windows = platform::list_top_windows();
        const auto it = std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.id == iconic.window; });
        ASSERT_NE(it, windows.end());
        EXPECT_TRUE(it->iconic);
        EXPECT_FALSE(detect());
    }
    const auto wide = start(wine_hades(), {"--size", "320x200", "--title", "Hades"});
    EXPECT_TRUE(detect());
}

TEST_F(GameDetectionSession, GamesTestReport) {
    const auto cs2 = start({copy_tool("cs2.exe").string()}, {"--size", "800x600"});
    const fs::path report = session_->root() / "games.txt";
    run_program({"--games-test", report.string(), std::to_string(cs2.process.pid()), "abc", "4294967296"});
    const std::string text = test::read_text(report);
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos <= text.size();) {
        const auto eol = std::min(text.find('\n', pos), text.size());
        lines.push_back(text.substr(pos, eol - pos));
        pos = eol + 1;
    }
    ASSERT_EQ(lines.size(), 5u) << text;
    EXPECT_TRUE(lines[0].starts_with("2 installierte Spiele in ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" ms:"));
    EXPECT_EQ(lines[1], fmt::format("{:<28} {:<10} {}", "Hades – Battle Out of Hell", "HBO", "s:hadesbattleoutofhell"));
    EXPECT_EQ(lines[2], fmt::format("{:<28} {:<10} {}", "Tiny Quest", "TQ", "s:tinyquest"));
    EXPECT_TRUE(lines[3].starts_with("läuft gerade: Some(\"Counter-Strike 2\") (")) << lines[3];
    EXPECT_TRUE(lines[4].starts_with(fmt::format("pid {}: Spiel Some(\"Counter-Strike 2\") (", cs2.process.pid())))
        << lines[4];
    EXPECT_EQ(text.back(), ')');  // no final line feed

    // Parameter 1 is always the file, also when it is a number; no pid is placed.
    run_program({"--games-test", "1234"});
    const std::string numbered = test::read_text(session_->root() / "1234");
    EXPECT_EQ(numbered.find("pid "), std::string::npos) << numbered;
    EXPECT_NE(numbered.find("läuft gerade: Some(\"Counter-Strike 2\")"), std::string::npos) << numbered;
}

TEST_F(GameDetectionSession, IconTestWritesTheTiles) {
    const auto cs2 = start({copy_tool("cs2.exe").string()}, {"--size", "800x600", "--icon", "ff0000"});
    run_program({"--icon-test"});  // the default report file in the current folder
    const fs::path report = session_->root() / "icons.txt";
    const fs::path dir = session_->data_dir() / "game-icons";
    EXPECT_EQ(test::read_text(report),
              fmt::format("s:tinyquest: true\nläuft cs2 (exe Some(\"{}\")): true\nOrdner: {}",
                          fs::canonical(session_->root() / "bin/cs2.exe").string(), dir.string()));
    for (const char* file : {"s_tinyquest.rgba", "cs2.rgba"}) EXPECT_EQ(fs::file_size(dir / file), 16384u) << file;

    // Read back with ImageMagick: the executable's icon is green | blue, the
    // window's a red square in a transparent border.
    auto pixel = [&](const char* file, int x, int y) {
        auto found = test::require_program("convert");
        EXPECT_TRUE(found) << found.error();
        auto r = session_->run({"convert", "-size", "64x64", "-depth", "8", fmt::format("rgba:{}", (dir / file).string()),
                                "-format", fmt::format("%[fx:int(255*p{{{},{}}}.r)],%[fx:int(255*p{{{},{}}}.g)],"
                                                       "%[fx:int(255*p{{{},{}}}.b)],%[fx:int(255*p{{{},{}}}.a)]",
                                                       x, y, x, y, x, y, x, y),
                                "info:"});
        EXPECT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error());
        return r ? r->out : std::string();
    };
    EXPECT_EQ(pixel("s_tinyquest.rgba", 8, 32), "0,255,0,255");
    EXPECT_EQ(pixel("s_tinyquest.rgba", 56, 32), "0,0,255,255");
    EXPECT_EQ(pixel("cs2.rgba", 32, 32), "255,0,0,255");
    EXPECT_EQ(pixel("cs2.rgba", 2, 2), "0,0,0,0");
    (void)cs2;
}

}  // namespace
}  // namespace reelvane
