/*
 * Checks how a running game is found, using process records, window lists and a /proc tree that
 * the tests make themselves. ProcessTable turns each pid folder into a record and gives a Wine
 * loader the name and path of the Windows program it runs. Such records are matched against the
 * built-in games and the installed ones. pick_running_game joins both matches, asks for windows
 * once it has a candidate, and settles between several by resident memory. Path translation from
 * Windows to Unix is tested last, although the process table already depends on it.
 */
#include "games/detection.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "games/catalogue.hpp"
#include "games/wine_paths.hpp"
#include "platform/procfs.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

using platform::TopWindow;
using test::write_text;

// Without an exe the record stands for a process whose program path can't be read; the
// installed-game rules then have nothing to go by.
ProcessRecord proc(std::uint32_t pid, std::string name, std::optional<fs::path> exe = std::nullopt,
                   std::vector<std::string> cmdline = {}, std::uint64_t rss = 100) {
    ProcessRecord p;
    p.pid = pid;
    p.name = std::move(name);
    p.exe = std::move(exe);
    p.cmdline = std::move(cmdline);
    p.resident_bytes = rss;
    return p;
}

// A normal, titled, unowned 1280x720 window of pid.
TopWindow window(std::uint32_t pid, std::int32_t w = 1280, std::int32_t h = 720) {
    // The id is derived from the pid, so two windows made here for one pid would share an id.
    // Tests that need several windows per process write them out by hand.
    return TopWindow{.id = pid * 10, .pid = pid, .visible = true, .titled = true, .width = w, .height = h};
}

// Keeps "no game" as an empty value, so a case that expects none fails on whatever game is found.
std::optional<std::string> id_of(const std::optional<GameInfo>& g) {
    return g ? std::optional(g->id) : std::nullopt;
}

// A Java program is decided by "minecraft" in its command line alone, in either case. That is why
// the javaw under /opt/robrun gives nothing, although "robrun" is a keyword that matches
// elsewhere. For other programs the file name is compared first and keywords are then looked for
// in the name and the path. With two keywords in one path, the earlier table row wins.
TEST(MatchBuiltin, NamesJavaRuleAndKeywords) {
    const struct {
        const char* what;
        ProcessRecord p;
        std::optional<std::string> want;
    } cases[] = {
        {"exe name", proc(1, "cs2.exe"), "cs2"},
        {"upper case", proc(1, "CS2.EXE"), "cs2"},
        {"blank inside", proc(1, "League of Legends.exe"), "lol"},
        {"second of three names", proc(1, "modernwarfare.exe"), "cod"},
        {"javaw with minecraft", proc(1, "javaw.exe", std::nullopt, {"javaw", "-cp", "x", "net.MINECRAFT.client.main.Main"}),
         "minecraft"},
        {"native java with minecraft", proc(1, "java", std::nullopt, {"/usr/bin/java", "-Dminecraft.launcher.brand=x"}),
         "minecraft"},
        {"java without minecraft", proc(1, "javaw.exe", "/opt/robrun/javaw.exe", {"javaw", "-jar", "robrun.jar"}),
         std::nullopt},
        {"keyword in the name", proc(1, "RobRun-Win64.exe"), "robrun"},
        {"keyword in a folder of the path", proc(1, "launcher.exe", "/games/Call of Duty/bin/launcher.exe"), "cod"},
        {"keyword first-row order", proc(1, "x.exe", "/g/Grand Theft Auto V/Rainbow Six Siege/x.exe"), "gta5"},
        {"nothing", proc(1, "bash", "/usr/bin/bash", {"bash"}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(id_of(match_builtin_game(c.p)), c.want);
    }
}

// An executable belongs to the installed game whose folder contains it, compared without regard to
// case and in whole path parts: /games/foobar is not inside /games/foo. Of nested folders the
// longest wins, so /games/foo/bar/x.exe belongs to "Foo Bar". Helper programs such as crash
// handlers are refused even inside a game's folder. A path under steamapps/common yields a game
// without an entry in the list.
TEST(MatchInstalled, ExeFolderAndSteamRules) {
    std::vector<InstalledGame> installed;
    add_installed_game(installed, "Foo", fs::path("/games/foo"), std::nullopt);
    add_installed_game(installed, "Foo Bar", fs::path("/games/foo/bar"), std::nullopt);
    add_installed_game(installed, "Twin A", fs::path("/twins/same"), std::nullopt);
    add_installed_game(installed, "Twin B", fs::path("/twins/same"), std::nullopt);
    // Has no folder, so just the full executable path can place it.
    add_installed_game(installed, "Exact", std::nullopt, fs::path("/opt/Exact/Run.exe"));

    const struct {
        const char* what;
        std::optional<fs::path> exe;
        std::optional<std::string> want;
    } cases[] = {
        {"no path", std::nullopt, std::nullopt},
        {"exact executable, lower-cased", "/OPT/exact/RUN.exe", "s:exact"},
        {"longer folder wins", "/games/foo/bar/x.exe", "s:foobar"},
        {"shorter folder", "/games/foo/x.exe", "s:foo"},
        {"equal folders: later entry", "/twins/same/t.exe", "s:twinb"},
        {"folder is a prefix of the path text only", "/games/foobar/x.exe", std::nullopt},
        {"non-game exe", "/games/foo/UnityCrashHandler64.exe", std::nullopt},
        {"setup in the name", "/games/foo/setup.exe", std::nullopt},
        {"Steam folder, unscanned", "/mnt/SteamLibrary/steamapps/common/Hades/Hades.exe", "s:hades"},
        {"Steam folder keeps its spelling", "/mnt/x/SteamApps/Common/Hades II/bin/h2", "s:hadesii"},
        {"Steam folder of a built-in game", "/s/steamapps/common/Rocket League/Binaries/rl", "rl"},
        {"Steamworks Shared", "/s/steamapps/common/Steamworks Shared/_CommonRedist/x.exe", std::nullopt},
        {"no folder after the marker", "/s/steamapps/common/", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The process name is a meaningless "x", which leaves the path as the sole basis for a
        // match.
        EXPECT_EQ(id_of(match_installed_game(proc(1, "x", c.exe), installed)), c.want);
    }
    // The first spelling of a key is kept, so this returns the record made by the Steam case
    // above. It shows that lower-casing for the comparison did not reach the stored name.
    EXPECT_EQ(generic_game_info("Hades II").name, "Hades II");
}

// The largest window must be visible, unowned, not iconified and at least 320 wide, but needs no
// title. Window 3 shows the width limit at work: its 319 x 1000 = 319000 pixels exceed the 307200
// of windows 4 and 5, yet window 4 is chosen.
TEST(WindowTests, MainLargestAndLastVisible) {
    std::vector<TopWindow> ws = {
        {.id = 1, .pid = 7, .visible = true, .owned = true, .titled = true, .width = 2000, .height = 2000},
        {.id = 2, .pid = 7, .visible = true, .iconic = true, .titled = true, .width = 1920, .height = 1080},
        {.id = 3, .pid = 7, .visible = true, .width = 319, .height = 1000},
        {.id = 4, .pid = 7, .visible = true, .width = 640, .height = 480},
        {.id = 5, .pid = 7, .visible = true, .width = 480, .height = 640},  // same area: the first stays
        {.id = 6, .pid = 7, .visible = false, .titled = true, .width = 4000, .height = 4000},
        {.id = 7, .pid = 8, .visible = true, .titled = true, .width = 800, .height = 600},
    };
    const auto largest = largest_window_of_process(ws, 7);
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->id, 4u);
    // List order decides here, not size: window 5 is the last visible one of pid 7, and window 7
    // belongs to another process.
    EXPECT_EQ(last_visible_window_of_process(ws, 7), 5u);
    EXPECT_TRUE(has_main_window(ws, 7));  // the iconified titled window counts
    // Index 1 is window 2, the iconified one with a title. Of pid 7 that leaves window 1 (owned),
    // 3 to 5 (untitled) and 6 (hidden).
    ws.erase(ws.begin() + 1);
    EXPECT_FALSE(has_main_window(ws, 7));  // owned, untitled or hidden windows do not
    EXPECT_FALSE(largest_window_of_process(ws, 9));
    EXPECT_FALSE(last_visible_window_of_process(ws, 9));
}

// A candidate is a process that matches a game and has a fitting window; the one with the most
// resident memory wins. The bash process has by far the most but matches no game, so it must never
// be chosen.
TEST(PickRunningGame, WindowTestsAndTheMemoryTieBreak) {
    std::vector<InstalledGame> installed;
    add_installed_game(installed, "Counter-Strike 2", fs::path("/steam/steamapps/common/Counter-Strike Global Offensive"),
                       std::nullopt);
    std::map<std::uint32_t, ProcessRecord> ps;
    ps[10] = proc(10, "cs2.exe", "/steam/steamapps/common/Counter-Strike Global Offensive/game/bin/cs2.exe", {}, 500);
    ps[20] = proc(20, "Hades.exe", "/lib/steamapps/common/Hades/Hades.exe", {}, 400);
    ps[30] = proc(30, "bash", "/usr/bin/bash", {}, 9000);

    int snapshots = 0;
    auto with = [&](std::vector<TopWindow> ws) {
        // The callback runs after this lambda has returned, so it needs its own copy of the list.
        // The counter outlives it and is shared by reference.
        return [&snapshots, ws] {
            ++snapshots;
            return ws;
        };
    };
    auto pick = [&](std::vector<TopWindow> ws) {
        const auto r = pick_running_game(ps, installed, with(std::move(ws)));
        return r ? std::optional(std::pair(r->game.id, r->pid)) : std::nullopt;
    };

    // cs2 starting without a titled main window gives nothing, although its
    // path lies in an installed game's folder: a built-in match is never retried.
    TopWindow untitled = window(10);
    untitled.titled = false;
    EXPECT_EQ(pick({untitled}), std::nullopt);
    EXPECT_EQ(pick({window(10), window(20)}), std::pair(std::string("cs2"), 10u));
    // The map is walked in ascending pid order, which makes 20 the later of the two at 500 each.
    ps[20].resident_bytes = 500;  // equal memory: the later candidate
    EXPECT_EQ(pick({window(10), window(20)}), std::pair(std::string("s:hades"), 20u));
    // Hades would win the tie again, but its window is one pixel too narrow, so cs2 is left.
    EXPECT_EQ(pick({window(10), window(20, 319, 1000)}), std::pair(std::string("cs2"), 10u));
    TopWindow iconic = window(20, 1920, 1080);
    iconic.iconic = true;
    EXPECT_EQ(pick({iconic}), std::nullopt);
    // The two picks that found no game are counted as well: a matching process was there, so the
    // windows had to be asked for.
    EXPECT_EQ(snapshots, 5);  // one snapshot per pick

    std::map<std::uint32_t, ProcessRecord> none{{30, ps[30]}};
    snapshots = 0;
    EXPECT_FALSE(pick_running_game(none, installed, with({window(30)})));
    EXPECT_EQ(snapshots, 0);  // nothing matched: no window enumeration
}

// A /proc tree written by the test.
class FixtureProc : public ::testing::Test {
protected:
    test::TempDir tmp{"reelvane-proc"};
    // Built from tmp, which therefore has to be declared first.
    fs::path root = tmp / "proc";

    // Writes a process folder as the kernel would show it, or overwrites one to play a reused pid.
    // An empty exe leaves the link out, as for a kernel thread.
    void add(std::uint32_t pid, std::uint64_t start, const std::string& comm, const std::vector<std::string>& argv,
             const std::string& exe, std::uint64_t rss_pages, const std::vector<std::string>& env = {}) {
        const fs::path d = root / std::to_string(pid);
        // The start time is field 22 of the line, counted from the pid.
        write_text(d / "stat", fmt::format("{} ({}) S 1 1 1 0 -1 4194560 100 0 0 0 5 1 0 0 20 0 1 0 {} 1000 50 18446744073709551615\n",
                                           pid, comm, start));
        std::string cmd;
        // Each argument ends in a NUL byte, as in the real file. It must be the character '\0';
        // the string "\0" would append nothing.
        for (const auto& a : argv) cmd += a + '\0';
        write_text(d / "cmdline", cmd);
        std::string environ;
        for (const auto& e : env) environ += e + '\0';
        write_text(d / "environ", environ);
        write_text(d / "statm", fmt::format("2000 {} 30 1 0 100 0\n", rss_pages));
        std::error_code ec;
        // A link can't be created over an existing one. The error code form lets the first call
        // for a pid pass, when there is nothing to remove.
        fs::remove(d / "exe", ec);
        if (!exe.empty()) fs::create_symlink(exe, d / "exe");
    }
    // Leaves stat alone, so the process keeps its start time and counts as the same one with a new
    // command line.
    void set_cmdline(std::uint32_t pid, const std::vector<std::string>& argv) {
        std::string cmd;
        for (const auto& a : argv) cmd += a + '\0';
        write_text(root / std::to_string(pid) / "cmdline", cmd);
    }
};

// The name may itself hold parentheses and blanks, so it ends at the last ")" and the fields are
// counted from there. A line that stops before the start time is refused.
TEST(ProcStat, CommWithParenthesesAndBlanks) {
    const auto st = platform::parse_proc_stat(
        "42 (a) (b c) S 1 1 1 0 -1 4194560 100 0 0 0 5 1 0 0 20 0 1 0 123456 1000 50\n");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->comm, "a) (b c");
    EXPECT_EQ(st->start_time, 123456u);
    EXPECT_FALSE(platform::parse_proc_stat("42 (short) S 1 2"));
    EXPECT_FALSE(platform::parse_proc_stat("garbage"));
}

TEST_F(FixtureProc, NamesFromTheExeLinkAndWinePrograms) {
    const fs::path prefix = tmp / "pfx";
    fs::create_directories(prefix / "drive_c/Games");
    fs::create_directories(prefix / "dosdevices");
    fs::create_symlink("../drive_c", prefix / "dosdevices/c:");

    // The kernel cuts comm to 15 bytes, which "FortniteClient-" fills exactly, and adds "
    // (deleted)" to the link of a removed file. The full name comes from the link once that suffix
    // is cut off.
    add(100, 5000, "FortniteClient-", {"./FortniteClient-Win64-Shipping.exe"},
        "/opt/epic/FortniteClient-Win64-Shipping.exe (deleted)", 10);
    add(200, 6000, "wine64-preload", {R"(Z:\mnt\SteamLibrary\steamapps\common\Hades\Hades.exe)", "-x"},
        "/usr/lib/wine/wine64-preloader", 20);
    // The C: drive is resolved through the WINEPREFIX in the process's own environment; the
    // default prefix given to the table does not exist.
    add(300, 7000, "wine-preloader", {R"(C:\Games\Foo.exe)"}, "/usr/lib/wine/wine-preloader", 30,
        {"HOME=/nowhere", "WINEPREFIX=" + prefix.string()});
    add(400, 8000, "kworker/0:1", {}, "", 0);
    add(500, 9000, "java", {"/usr/bin/java", "-cp", "Minecraft.jar"}, "/usr/lib/jvm/bin/java", 40);
    // The literal is split because "\xe4d" would be read as a single escape.
    add(600, 9100, "x", {"run", "-name=\xff\xfeok"}, "/opt/b\xe4" "d/run", 1);
    write_text(root / "self", "");  // not a pid

    ProcessTable table(root, tmp / "no-default-prefix");
    table.refresh_all();
    ASSERT_EQ(table.processes().size(), 6u);

    const auto* fn = table.find(100);
    EXPECT_EQ(fn->name, "FortniteClient-Win64-Shipping.exe");  // not the 15-byte comm
    EXPECT_EQ(fn->exe, fs::path("/opt/epic/FortniteClient-Win64-Shipping.exe"));
    EXPECT_EQ(id_of(match_builtin_game(*fn)), "fortnite");
    // statm counts pages, so 10 pages of 4096 bytes would be 40960.
    EXPECT_EQ(fn->resident_bytes, 10u * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));

    const auto* hades = table.find(200);
    EXPECT_EQ(hades->name, "Hades.exe");
    EXPECT_EQ(hades->exe, fs::path("/mnt/SteamLibrary/steamapps/common/Hades/Hades.exe"));
    // With an empty list of installed games, the steamapps/common rule alone has to find this one.
    EXPECT_EQ(id_of(match_installed_game(*hades, {})), "s:hades");

    const auto* foo = table.find(300);
    EXPECT_EQ(foo->name, "Foo.exe");
    EXPECT_EQ(foo->exe, fs::canonical(prefix / "drive_c") / "Games/Foo.exe");

    EXPECT_EQ(table.find(400)->name, "kworker/0:1");
    EXPECT_FALSE(table.find(400)->exe);
    EXPECT_EQ(id_of(match_builtin_game(*table.find(500))), "minecraft");

    // Bytes that are no UTF-8 become U+FFFD in the texts; the path keeps its bytes.
    EXPECT_EQ(table.find(600)->cmdline.at(1), "-name=\uFFFD\uFFFDok");
    EXPECT_EQ(table.find(600)->exe, fs::path("/opt/b\xe4" "d/run"));
}

// A process is identified by pid and start time together. While both stay the same, the record
// keeps its texts and just the memory figure is renewed; a different start time means a new
// process and a fresh record.
TEST_F(FixtureProc, ReadOnceKeyedByStartTime) {
    add(100, 5000, "game", {"/opt/one/game"}, "/opt/one/game", 10);
    ProcessTable table(root, tmp / "pfx");
    table.refresh_all();
    EXPECT_EQ(table.find(100)->cmdline.front(), "/opt/one/game");

    // Same life: the command line is not read again, the memory is.
    set_cmdline(100, {"/changed"});
    write_text(root / "100/statm", "2000 77 30 1 0 100 0\n");
    table.refresh_all();
    EXPECT_EQ(table.find(100)->cmdline.front(), "/opt/one/game");
    EXPECT_EQ(table.find(100)->resident_bytes, 77u * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));

    // The pid was reused by another program: a new start time, a new record.
    add(100, 5100, "cs2.exe", {"cs2.exe"}, "/games/cs2.exe", 10);
    table.refresh_all();
    EXPECT_EQ(table.find(100)->name, "cs2.exe");
    EXPECT_EQ(table.find(100)->cmdline.front(), "cs2.exe");

    // A pid whose folder has gone must lose its record at the next full refresh.
    fs::remove_all(root / "100");
    table.refresh_all();
    EXPECT_FALSE(table.find(100));

    // refresh_one reads just the one process.
    add(100, 5200, "a", {"a"}, "/a", 1);
    add(101, 5300, "b", {"b"}, "/b", 1);
    ProcessTable one(root, tmp / "pfx");
    one.refresh_one(101);
    EXPECT_EQ(one.processes().size(), 1u);
    EXPECT_EQ(one.find(101)->name, "b");
    // A pid that does not exist adds no record and leaves the one for 101 in place.
    one.refresh_one(999);
    EXPECT_EQ(one.processes().size(), 1u);
}

// The exception to reading once: as long as a loader's first argument is no Windows path, its
// command line is read again at each refresh. After it has shown its program the record is
// settled, and a later change is ignored even though the start time was 6000 throughout.
TEST_F(FixtureProc, WineLoaderIsReadAgainUntilItShowsItsProgram) {
    add(200, 6000, "wine64-preload", {"/usr/bin/wine64-preloader", "/usr/bin/wine64", "game.exe"},
        "/usr/bin/wine64-preloader", 20);
    ProcessTable table(root, tmp / "pfx");
    table.refresh_all();
    EXPECT_EQ(table.find(200)->name, "wine64-preloader");
    set_cmdline(200, {R"(Z:\games\cs2.exe)"});
    table.refresh_all();
    EXPECT_EQ(table.find(200)->name, "cs2.exe");
    EXPECT_EQ(table.find(200)->exe, fs::path("/games/cs2.exe"));
    set_cmdline(200, {"later.exe"});
    table.refresh_all();
    EXPECT_EQ(table.find(200)->name, "cs2.exe");  // settled: read once from here on
}

// Z: stands for the root folder without a link in the prefix, while D: goes through dosdevices;
// drive letters ignore case. Paths with "..", network shares and relative names are refused, so a
// translated path can't climb out of its drive.
TEST(WinePaths, DrivesAndRefusedForms) {
    test::TempDir tmp{"reelvane-wine"};
    const fs::path prefix = tmp / "pfx";
    fs::create_directories(tmp / "mnt/games");
    fs::create_directories(prefix / "dosdevices");
    fs::create_symlink(tmp / "mnt", prefix / "dosdevices/d:");
    // The temporary folder may itself be reached through a link, so the expected paths start from
    // the resolved one.
    const fs::path mnt = fs::canonical(tmp / "mnt");

    const struct {
        const char* win;
        std::optional<fs::path> want;
    } cases[] = {
        {R"(Z:\usr\bin\x.exe)", fs::path("/usr/bin/x.exe")},
        {"z:/usr//bin/", fs::path("/usr/bin")},
        {R"(\\?\Z:\opt\y.exe)", fs::path("/opt/y.exe")},
        {R"(D:\games\Foo.exe)", mnt / "games/Foo.exe"},
        {R"(d:\Games\Foo.exe)", mnt / "Games/Foo.exe"},  // a missing part keeps its spelling
        {R"(E:\x.exe)", std::nullopt},                    // no such drive in the prefix
        {R"(C:\x.exe)", std::nullopt},                    // neither link nor drive_c
        {R"(Z:\games\..\..\etc\passwd)", std::nullopt},
        {R"(\\server\share\x.exe)", std::nullopt},
        {"relative.exe", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.win);
        EXPECT_EQ(windows_path_to_unix(c.win, prefix), c.want);
    }
}

}  // namespace
}  // namespace reelvane
