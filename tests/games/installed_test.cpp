/*
 * Tests the search for installed games from line parsing up to the cache. The first tests call the
 * parser and the merge function directly. The fixture tests write launcher files below a temporary
 * folder, run a scan over those roots, and compare the merged list and the log lines with what
 * each source should give. Files must be written before the scan, which reads the disk when
 * called. Many checks index into the list, so they also pin the order in which sources are merged.
 * The last test moves a clock by hand to check when the cache scans again.
 */
#include "games/installed.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "games/catalogue.hpp"
#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

using test::write_text;

// Two layers of escaping meet here: the C++ literal D:\\\\SteamLibrary puts D:\\SteamLibrary in
// the text, and the parser halves that to D:\SteamLibrary. The PATH line shows that keys match in
// either letter case and that a carriage return at the end of a line does not end up in the value.
TEST(VdfValues, KeysAnywhereBackslashesHalved) {
    const std::string text =
        "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"\n"
        "\t\t\"PATH\"\t\t\"/mnt/games\"\r\n"
        "\t\t\"label\"\t\t\"\"\n"
        "\t\t\"path\"\n"                      // no value on the line: skipped
        "\t\t\"apps\" { \"path\" \"y\" }\n"   // the key must be the line's first quoted text
        "\t\t\t\t\"path\" \"x\"\n"               // nesting is ignored
        "\t}\n}";
    EXPECT_EQ(vdf_values(text, "path"), (std::vector<std::string>{"D:\\SteamLibrary", "/mnt/games", "x"}));
    // An empty value still counts as a value, so label gives one empty string, while a key that
    // does not occur gives an empty vector.
    EXPECT_EQ(vdf_values(text, "label"), (std::vector<std::string>{""}));
    EXPECT_TRUE(vdf_values(text, "missing").empty());
    EXPECT_TRUE(vdf_values("", "path").empty());
}

// Each field is filled by the first source that has it, not by the first source as a whole. The
// first call brings a folder but no executable, so the second call supplies the executable while
// its folder is dropped; the third call comes too late for either.
TEST(AddInstalledGame, MergeKeepsTheFirstSourcesFolderAndExe) {
    std::vector<InstalledGame> list;
    add_installed_game(list, "Hades", fs::path("/Games/Hades/"), std::nullopt);
    add_installed_game(list, "HADES", fs::path("/elsewhere/Hades"), fs::path("/elsewhere/Hades/Hades.exe"));
    add_installed_game(list, "Hades", std::nullopt, fs::path("/third/Hades.exe"));
    ASSERT_EQ(list.size(), 1u);
    // The folder is stored in lower case with a slash at the end, and exe is lower case as well;
    // exe_path keeps the spelling it was given.
    EXPECT_EQ(list[0].dir, "/games/hades/");
    EXPECT_EQ(list[0].exe, "/elsewhere/hades/hades.exe");
    EXPECT_EQ(list[0].exe_path, "/elsewhere/Hades/Hades.exe");
    EXPECT_EQ(list[0].info.id, "s:hades");

    // A launcher name of a built-in game joins the built-in record.
    add_installed_game(list, "Rocket League®", fs::path("/epic/rocketleague"), std::nullopt);
    // A blank name and Steam's shared redistributables add no record, so the size below counts
    // just Hades and Rocket League.
    add_installed_game(list, "   ", fs::path("/x"), std::nullopt);
    add_installed_game(list, "Steamworks Common Redistributables", fs::path("/s"), std::nullopt);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].info.id, "rl");
}

// The last argument is the home folder. A folder that is the root, the home folder or a parent of
// it, or a relative path, is refused, but the game itself stays in the list with an empty dir.
TEST(AddInstalledGame, RootOrHomeNeverBecomeAGameFolder) {
    std::vector<InstalledGame> list;
    add_installed_game(list, "Everything", fs::path("/"), fs::path("/x.exe"), "/home/u");
    add_installed_game(list, "Home Game", fs::path("/home/u/"), std::nullopt, "/home/u");
    add_installed_game(list, "Homes", fs::path("/home"), std::nullopt, "/home/u");
    add_installed_game(list, "Relative", fs::path("games/rel"), std::nullopt, "/home/u");
    add_installed_game(list, "Inside Home", fs::path("/home/u/Games/In"), std::nullopt, "/home/u");
    ASSERT_EQ(list.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list[i].dir, "") << list[i].info.name;
    // Refusing the folder does not discard the executable that came with it.
    EXPECT_EQ(list[0].exe, "/x.exe");
    EXPECT_EQ(list[4].dir, "/home/u/games/in/");
}

// A home folder with launcher data in it, and a system data folder and
// program folder of its own.
class LauncherFixture : public ::testing::Test {
public:
    // Must stay the first member: roots and steam build their paths from it, and members are
    // initialised in the order of their declaration.
    test::TempDir tmp{"reelvane-launchers"};
    // The values go by position. The user name "player" has to match the drive_c/users/player
    // folder that the Roblox test writes below the Wine prefix.
    LauncherRoots roots{tmp / "home",        tmp / "home/.local/share", tmp / "home/.wine",
                        "player",            tmp / "home/.config",      {tmp / "usr/share", tmp / "flatpak/exports/share"},
                        {tmp / "usr/bin"}};
    fs::path steam = roots.home / ".steam/steam";
    std::vector<std::string> log;

    // Reads the disk afresh on each call. Log lines pile up in log when a test scans more than
    // once, as nothing clears it; each line is copied because a string_view does not own its text.
    std::vector<InstalledGame> scan() {
        return scan_installed_games_in(roots, [this](std::string_view line) { log.emplace_back(line); });
    }
    static std::vector<std::string> names(const std::vector<InstalledGame>& list) {
        std::vector<std::string> out;
        for (const auto& g : list) out.push_back(g.info.name);
        return out;
    }
    // An executable file (contents do not matter to the scan).
    fs::path program(const fs::path& path) {
        write_text(path, "#!/bin/sh\n");
        // Without a further option this call replaces the whole mode, so the file ends up
        // readable, writable and executable for its owner alone.
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    // The text in extra lands after the Categories line, still inside the same group, and has to
    // bring its own line break, as in "Hidden=true\n".
    void desktop_entry(const fs::path& file, const std::string& name, const std::string& exec,
                       const std::string& categories = "Game;", const std::string& extra = "") {
        write_text(file, fmt::format("[Desktop Entry]\nType=Application\nName={}\nExec={}\nCategories={}\n{}", name,
                                     exec, categories, extra));
    }
    fs::path applications() { return roots.data_home / "applications"; }
    // The rows are plain SQL run after the table is created, so each statement needs its own
    // semicolon. Columns that an INSERT leaves out become NULL, which is how tests leave out a
    // folder or an executable.
    void lutris_db(const std::string& rows) {
        test::write_sqlite(roots.data_home / "lutris/pga.db",
                           "CREATE TABLE games (id INTEGER PRIMARY KEY, name TEXT, slug TEXT, installer_slug TEXT,"
                           " parent_slug TEXT, platform TEXT, runner TEXT, executable TEXT, directory TEXT,"
                           " updated DATETIME, lastplayed INTEGER, installed INTEGER, installed_at INTEGER);" +
                               rows);
    }
    // Builds the exact log line expected for an unusable file, for example "Spielesuche: /a/b
    // übersprungen: kein gültiges JSON". A change to the scanner's wording must be made here too.
    std::string skipped(const fs::path& file, const std::string& reason) {
        return fmt::format("Spielesuche: {} übersprungen: {}", file.string(), reason);
    }

    // Writes appmanifest_<appid>.acf and, unless told otherwise, the folder it points to. Passing
    // false for make_folder leaves a manifest whose folder is missing, is made by the test in some
    // other way, or lies elsewhere. The doubled braces in the format string come out as single
    // ones.
    void steam_game(const fs::path& library, const std::string& appid, const std::string& name,
                    const std::string& installdir, bool make_folder = true) {
        write_text(library / "steamapps" / fmt::format("appmanifest_{}.acf", appid),
                   fmt::format("\"AppState\"\n{{\n\t\"appid\"\t\t\"{}\"\n\t\"name\"\t\t\"{}\"\n\t\"installdir\"\t\t\"{}\"\n}}\n",
                               appid, name, installdir));
        if (make_folder) fs::create_directories(library / "steamapps/common" / installdir);
    }
    void epic_manifest(const std::string& file, const std::string& json) {
        write_text(roots.wine_prefix / "drive_c/ProgramData/Epic/EpicGamesLauncher/Data/Manifests" / file, json);
    }
    // Returns a pointer into the given list, valid only while that list lives and is not changed.
    // It is null when no record has the id, so callers assert on it before reading a field.
    const InstalledGame* find(const std::vector<InstalledGame>& list, std::string_view id) {
        for (const auto& g : list)
            if (g.info.id == id) return &g;
        return nullptr;
    }
    // Gives the form in which the scan stores a folder: links resolved, lower case, slash at the
    // end. canonical() throws when the path does not exist, so the folder has to be made first.
    std::string lower_dir(const fs::path& p) { return to_lower_ascii(fs::canonical(p).string()) + "/"; }
    static std::string to_lower_ascii(std::string s) {
        // The cast to unsigned char matters for bytes above 127, as in UTF-8 names: where char is
        // signed they are negative, and std::tolower is undefined for such values.
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
};

// Many manifests go in and only two games come out. The others fail because their folder is
// missing or outside the library, because they are Steam's shared files rather than a game, or
// because the manifest is a backup or incomplete.
TEST_F(LauncherFixture, SteamLibrariesAndManifests) {
    const fs::path second = tmp / "SteamLibrary";
    const fs::path outside = tmp / "outside";
    fs::create_directories(outside);
    write_text(steam / "steamapps/libraryfolders.vdf",
               fmt::format("\"libraryfolders\"\n{{\n\"0\"\n{{\n\t\"path\"\t\"{0}\"\n}}\n\"1\"\n{{\n\t\"path\"\t\"{1}\"\n}}\n"
                           "\"2\"\n{{\n\t\"path\"\t\"{2}\"\n}}\n}}\n",
                           steam.string(), second.string(), (tmp / "steamlibrary").string()));
    steam_game(steam, "1145360", "Hades", "Hades");
    steam_game(second, "413150", "Stardew Valley", "Stardew Valley");
    // The third entry differs only in letter case: it counts as the same library.
    steam_game(tmp / "steamlibrary", "9", "Only Lower Case", "OnlyLower");
    steam_game(second, "1", "No Folder", "NoFolder", false);
    steam_game(second, "2", "Climber", "../../outside", false);
    // In std::filesystem, joining an absolute path replaces the left side, so common / "/" is just
    // "/". That folder exists, so a check for existence alone would let this manifest through.
    steam_game(second, "3", "Rooted", "/", false);
    steam_game(second, "4", "Steamworks Shared", "Steamworks Shared");
    // By name, Escape lies inside the library, but it resolves to a folder outside it. The link
    // has to be followed before the scan decides whether a folder belongs to the library.
    fs::create_symlink(outside, second / "steamapps/common/Escape");
    steam_game(second, "5", "Escaper", "Escape", false);
    write_text(second / "steamapps/appmanifest_6.acf", "\"AppState\" { \"name\" \"No Installdir\" }");
    write_text(second / "steamapps/appmanifest_7.acf.bak", "\"name\" \"Backup\"\n\"installdir\" \"Hades\"\n");

    const auto list = scan();
    ASSERT_EQ(list.size(), 2u) << list.back().info.name;
    EXPECT_EQ(list[0].info.name, "Hades");
    EXPECT_EQ(list[0].dir, lower_dir(steam / "steamapps/common/Hades"));
    // The manifests name no program, so a Steam game has a folder but no executable.
    EXPECT_EQ(list[0].exe, "");
    EXPECT_EQ(list[1].info.id, "s:stardewvalley");
    EXPECT_EQ(list[1].dir, lower_dir(second / "steamapps/common/Stardew Valley"));
}

// Nothing is created at .steam/steam here, so the scan has to find Steam below the data folder.
// There is no libraryfolders.vdf either: the Steam folder itself counts as a library.
TEST_F(LauncherFixture, SteamFoundInXdgDataFolderWhenNoClassicLink) {
    const fs::path xdg_steam = roots.data_home / "Steam";
    steam_game(xdg_steam, "1", "Celeste", "Celeste");
    const auto list = scan();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].info.id, "s:celeste");
}

// A Windows path is mapped through the dosdevices links: C:\Epic\RocketLeague goes to
// dosdevices/c:, from there to drive_c, and ends at drive_c/Epic/RocketLeague.
TEST_F(LauncherFixture, EpicManifestsInTheWinePrefix) {
    const fs::path drive_c = roots.wine_prefix / "drive_c";
    fs::create_directories(roots.wine_prefix / "dosdevices");
    // The link target is relative to dosdevices, the folder that holds the link, so ../drive_c
    // leads to the drive_c folder beside it.
    fs::create_symlink("../drive_c", roots.wine_prefix / "dosdevices/c:");
    fs::create_directories(drive_c / "Epic/RocketLeague");
    fs::create_directories(drive_c / "Epic/Tool");
    fs::create_directories(drive_c / "Epic/Sneaky");
    epic_manifest("a.item", R"({"AppCategories":["public","games"],"DisplayName":"Rocket League",
        "InstallLocation":"C:\\Epic\\RocketLeague","LaunchExecutable":"Binaries/Win64/RocketLeague.exe"})");
    // The folder exists, so this item is left out only because its categories lack "games".
    epic_manifest("b.item", R"({"AppCategories":["applications"],"DisplayName":"Unreal Tool",
        "InstallLocation":"C:\\Epic\\Tool"})");
    // A folder that was never created drops the whole record without a log line; only the broken
    // JSON of d.item is logged.
    epic_manifest("c.item", R"({"AppCategories":["games"],"DisplayName":"Gone","InstallLocation":"C:\\Epic\\Gone"})");
    epic_manifest("d.item", "not json {");
    epic_manifest("e.item", R"({"AppCategories":["games"],"DisplayName":"Sneaky",
        "InstallLocation":"C:\\Epic\\Sneaky","LaunchExecutable":"..\\..\\windows\\notepad.exe"})");
    // Unlike c.item, this game stays in the list and loses only its folder.
    epic_manifest("f.item", R"({"AppCategories":["games"],"DisplayName":"Whole Disk","InstallLocation":"Z:\\"})");

    auto list = scan();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(log, std::vector<std::string>{skipped(
                       roots.wine_prefix / "drive_c/ProgramData/Epic/EpicGamesLauncher/Data/Manifests/d.item",
                       "kein gültiges JSON")});
    const auto* rl = find(list, "rl");
    ASSERT_TRUE(rl);
    EXPECT_EQ(rl->dir, lower_dir(drive_c / "Epic/RocketLeague"));
    // The executable file is never created, so its presence is not required. That is also why
    // canonical() is applied to the folder alone: it would throw on the full path.
    EXPECT_EQ(rl->exe_path, (fs::canonical(drive_c / "Epic/RocketLeague") / "Binaries/Win64/RocketLeague.exe").string());
    const auto* sneaky = find(list, "s:sneaky");
    ASSERT_TRUE(sneaky);
    EXPECT_EQ(sneaky->exe, "");  // the executable climbed out of its folder
    const auto* disk = find(list, "s:wholedisk");
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->dir, "");  // "/" is never a game folder

    // all_games-style merge: Rocket League stays one record, in table position.
    EXPECT_EQ(rl->info, BUILTIN_GAMES[7].info);
}

TEST_F(LauncherFixture, RobloxMinecraftRiot) {
    const fs::path versions = roots.wine_prefix / "drive_c/users/player/AppData/Local/Roblox/Versions";
    // A version folder without the player still makes Roblox count as installed, with a bare
    // program name in place of a path.
    fs::create_directories(versions / "version-empty");
    fs::create_directories(roots.home / ".minecraft");
    // valorant.live is made as a folder and league_of_legends.live as a plain file, and both games
    // are found: the name of the entry is what counts.
    write_text(roots.wine_prefix / "drive_c/ProgramData/Riot Games/Metadata/valorant.live/x", "");
    write_text(roots.wine_prefix / "drive_c/ProgramData/Riot Games/Metadata/league_of_legends.live", "");

    auto list = scan();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].info.id, "roblox");
    EXPECT_EQ(list[0].exe, "robloxplayerbeta.exe");  // no version holds the player
    EXPECT_EQ(list[0].dir, "");
    EXPECT_EQ(list[1].info.id, "minecraft");
    EXPECT_EQ(list[2].info.id, "lol");
    EXPECT_EQ(list[3].info.id, "valorant");

    // The newest player wins.
    write_text(versions / "version-old/RobloxPlayerBeta.exe", "old");
    write_text(versions / "version-new/RobloxPlayerBeta.exe", "new");
    // Both files are written within moments of each other, so their times could be equal. Moving
    // one back by an hour makes the outcome certain. In name order version-old comes last, so
    // choosing the last name would fail here.
    fs::last_write_time(versions / "version-old/RobloxPlayerBeta.exe",
                        fs::last_write_time(versions / "version-new/RobloxPlayerBeta.exe") - std::chrono::hours(1));
    list = scan();
    EXPECT_EQ(list[0].exe_path, (versions / "version-new/RobloxPlayerBeta.exe").string());
}

// Only the home folder exists; the Wine prefix, the data folders and the program folders are all
// missing, and the scan must take that as nothing found.
TEST_F(LauncherFixture, NothingInstalledGivesNothing) {
    fs::create_directories(roots.home);
    EXPECT_TRUE(scan().empty());
}

// The external library is named only in the snap's libraryfolders.vdf, so finding Stardew Valley
// proves that this second Steam folder is read in full. The native Steam folder comes first in the
// list.
TEST_F(LauncherFixture, SnapSteamBesideTheNativeOne) {
    const fs::path snap = roots.home / "snap/steam/common/.local/share/Steam";
    const fs::path external = tmp / "media/games/SteamLibrary";
    write_text(snap / "steamapps/libraryfolders.vdf",
               fmt::format("\"libraryfolders\"\n{{\n\t\"0\"\n\t{{\n\t\t\"path\"\t\t\"{}\"\n\t}}\n\t\"1\"\n\t{{\n"
                           "\t\t\"path\"\t\t\"{}\"\n\t}}\n}}\n",
                           snap.string(), external.string()));
    steam_game(steam, "570", "Dota 2", "dota 2 beta");
    steam_game(snap, "1145360", "Hades", "Hades");
    steam_game(external, "413150", "Stardew Valley", "Stardew Valley");

    const auto list = scan();
    EXPECT_EQ(names(list), (std::vector<std::string>{"Dota 2", "Hades", "Stardew Valley"}));
    // The name from the manifest leads to the built-in record, although the folder is called "dota
    // 2 beta".
    EXPECT_EQ(list[0].info.id, "dota2");
    EXPECT_EQ(list[1].dir, lower_dir(snap / "steamapps/common/Hades"));
    EXPECT_EQ(list[2].dir, lower_dir(external / "steamapps/common/Stardew Valley"));
    EXPECT_TRUE(log.empty());
}

// Three files of the same shape are read in order: Legendary's own, Heroic's, and the one of
// Heroic's Flatpak. The order decides which record of Rocket League keeps its folder.
TEST_F(LauncherFixture, LegendaryAndHeroicRecords) {
    const fs::path games = tmp / "Games";
    // rl-copy is created as well, so only the merge can drop the second Rocket League folder. The
    // gone folder is left out on purpose, which removes Gone Home without a log line.
    for (const char* dir : {"rl", "rl-copy", "Tiny", "Celeste"}) fs::create_directories(games / dir);
    write_text(roots.config_home / "legendary/installed.json",
               fmt::format(R"({{"Sugar": {{"app_name": "Sugar", "title": "Rocket League", "install_path": "{}",
                   "executable": "Binaries/Win64/RocketLeague.exe", "is_dlc": false}}}})",
                           (games / "rl").string()));
    write_text(roots.config_home / "heroic/legendaryConfig/legendary/installed.json",
               fmt::format(R"({{"Fn": {{"title": "Tiny Quest", "install_path": "{0}/Tiny", "executable": "Tiny.exe"}},
                   "Sugar": {{"title": "Rocket League", "install_path": "{0}/rl-copy", "executable": "x.exe"}},
                   "Gone": {{"title": "Gone Home", "install_path": "{0}/gone"}}}})",
                           games.string()));
    write_text(roots.home / ".var/app/com.heroicgameslauncher.hgl/config/heroic/legendaryConfig/legendary/installed.json",
               fmt::format(R"({{"Celery": {{"title": "Celeste", "install_path": "{}", "executable": "../../escape.exe"}}}})",
                           (games / "Celeste").string()));

    const auto list = scan();
    EXPECT_EQ(names(list), (std::vector<std::string>{"Rocket League", "Tiny Quest", "Celeste"}));
    EXPECT_EQ(list[0].info, BUILTIN_GAMES[7].info);
    // The first record of the game keeps its folder and executable.
    EXPECT_EQ(list[0].dir, lower_dir(games / "rl"));
    EXPECT_EQ(list[0].exe_path, (fs::canonical(games / "rl") / "Binaries/Win64/RocketLeague.exe").string());
    EXPECT_EQ(list[1].exe, to_lower_ascii((fs::canonical(games / "Tiny") / "Tiny.exe").string()));
    EXPECT_EQ(list[2].dir, lower_dir(games / "Celeste"));
    EXPECT_EQ(list[2].exe, "");  // the executable climbed out of its folder
    EXPECT_TRUE(log.empty());
}

// These records carry no title. The name comes from goggame-<appName>.info in the install folder,
// and the empty executable is filled from the play task marked isPrimary, not from the first task.
// The third record points to a valid folder too, but is dropped as an add-on.
TEST_F(LauncherFixture, HeroicGogRecords) {
    const fs::path witcher = tmp / "Games/The Witcher 3";
    const fs::path stardew = tmp / "Games/Stardew Valley";
    write_text(witcher / "goggame-1207664663.info",
               R"({"gameId": "1207664663", "name": "The Witcher 3: Wild Hunt",
                   "playTasks": [{"category": "launcher", "path": "launcher.exe"},
                                 {"isPrimary": true, "path": "bin\\x64\\witcher3.exe"}]})");
    fs::create_directories(stardew);
    write_text(roots.config_home / "heroic/gog_store/installed.json",
               fmt::format(R"({{"installed": [
                   {{"platform": "windows", "executable": "", "install_path": "{}", "appName": "1207664663", "is_dlc": false}},
                   {{"platform": "linux", "executable": "{}/StardewValley", "install_path": "{}", "appName": "1453375253"}},
                   {{"install_path": "{}", "appName": "1", "is_dlc": true}}]}})",
                           witcher.string(), stardew.string(), stardew.string(), witcher.string()));

    const auto list = scan();
    EXPECT_EQ(names(list), (std::vector<std::string>{"The Witcher 3: Wild Hunt", "Stardew Valley"}));
    EXPECT_EQ(list[0].dir, lower_dir(witcher));
    // The backslashes of the info file have become slashes: bin\x64\witcher3.exe is joined to the
    // folder as bin/x64/witcher3.exe.
    EXPECT_EQ(list[0].exe_path, (fs::canonical(witcher) / "bin/x64/witcher3.exe").string());
    EXPECT_EQ(list[1].info.id, "s:stardewvalley");  // no info file: the folder names it
    // An absolute executable is kept as written. The file does not exist, so canonical() would
    // throw here.
    EXPECT_EQ(list[1].exe_path, (stardew / "StardewValley").string());
    EXPECT_TRUE(log.empty());
}

// Row 2 is left out because installed is 0. Row 3 has no name and falls back to its slug; without
// a directory it keeps only its absolute executable. Row 4 points out of its own folder, which
// costs it the executable but not its place in the list.
TEST_F(LauncherFixture, LutrisDatabase) {
    const fs::path celeste = tmp / "Games/celeste";
    fs::create_directories(celeste);
    fs::create_directories(tmp / "Games/climber");
    lutris_db(fmt::format(
        "INSERT INTO games (id, name, slug, runner, executable, directory, installed) VALUES"
        " (1, 'Celeste', 'celeste', 'linux', 'Celeste.bin.x86_64', '{0}/Games/celeste', 1),"
        " (2, 'Uninstalled', 'gone', 'wine', NULL, NULL, 0),"
        " (3, NULL, 'into-the-breach', 'linux', '/opt/itb/Breach', NULL, 1),"
        " (4, 'Climber', 'climber', 'linux', '../../x', '{0}/Games/climber', 1);",
        tmp.path().string()));

    const auto list = scan();
    EXPECT_EQ(names(list), (std::vector<std::string>{"Celeste", "into-the-breach", "Climber"}));
    EXPECT_EQ(list[0].dir, lower_dir(celeste));
    EXPECT_EQ(list[0].exe_path, (fs::canonical(celeste) / "Celeste.bin.x86_64").string());
    EXPECT_EQ(list[1].dir, "");
    EXPECT_EQ(list[1].exe, "/opt/itb/breach");
    EXPECT_EQ(list[2].exe, "");
    EXPECT_TRUE(log.empty());
}

TEST_F(LauncherFixture, LockedLutrisDatabaseIsReadWithoutWaiting) {
    lutris_db("INSERT INTO games (id, name, slug, installed) VALUES (1, 'Celeste', 'celeste', 1);");
    // The lock object lives until the end of the test, so the scan runs while it is held. The row
    // must still be read, and the held lock must not be logged as an unreadable database.
    test::SqliteWriteLock lutris_is_writing(roots.data_home / "lutris/pga.db");
    EXPECT_EQ(names(scan()), std::vector<std::string>{"Celeste"});
    EXPECT_TRUE(log.empty());
}

// Entries in the user's folder come before those in the system folders and replace them when the
// ids match. The id is the path below applications with slashes turned into dashes, so
// vendor/foo.desktop hides the system's vendor-foo.desktop.
TEST_F(LauncherFixture, DesktopGameEntries) {
    const fs::path system_apps = roots.data_dirs[0] / "applications";
    program(roots.program_dirs[0] / "supertux");
    const fs::path foo = program(tmp / "opt/Foo Quest/foo");
    const fs::path hidden = program(tmp / "opt/hidden/run");
    // A bare command is looked up in the program folders, which is why the test puts a supertux
    // file there first.
    desktop_entry(applications() / "supertux.desktop", "SuperTux", "supertux %U");
    // The path contains a space, so it has to be quoted in Exec; the argument after it is not part
    // of the program.
    desktop_entry(applications() / "vendor/foo.desktop", "Foo Quest", fmt::format("\"{}\" --fullscreen", foo.string()));
    desktop_entry(applications() / "editor.desktop", "Level Editor", "supertux --editor", "Development;");
    // Hidden=true in the user's file also removes the system entry of the same id, although that
    // one is complete and its program exists.
    desktop_entry(applications() / "hidden.desktop", "Hidden Game", hidden.string(), "Game;", "Hidden=true\n");
    desktop_entry(system_apps / "hidden.desktop", "Hidden Game", hidden.string());
    desktop_entry(system_apps / "vendor-foo.desktop", "Foo Quest Old", foo.string());
    desktop_entry(system_apps / "gone.desktop", "Gone Game", (tmp / "opt/gone/run").string());
    // Steam's own entry carries the Game category, yet it must not show up as a game.
    desktop_entry(system_apps / "steam.desktop", "Steam", "/usr/bin/steam %U", "Network;FileTransfer;Game;");
    desktop_entry(roots.data_dirs[1] / "applications/net.supertuxkart.SuperTuxKart.desktop", "SuperTuxKart",
                  "/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=supertuxkart net.supertuxkart.SuperTuxKart");

    const auto list = scan();
    EXPECT_EQ(names(list), (std::vector<std::string>{"SuperTux", "Foo Quest", "SuperTuxKart"}));
    EXPECT_EQ(list[0].exe_path, fs::canonical(roots.program_dirs[0] / "supertux").string());
    EXPECT_EQ(list[0].dir, "");  // a folder of many programs is no game's folder
    EXPECT_EQ(list[1].dir, lower_dir(foo.parent_path()));
    EXPECT_EQ(list[1].exe_path, fs::canonical(foo).string());
    // The command is flatpak, not the game, so the record has a name but neither a program nor a
    // folder.
    EXPECT_EQ(list[2].exe, "");
    EXPECT_EQ(list[2].dir, "");
    EXPECT_TRUE(log.empty());
}

// An entry that starts a launcher link is matched by the launcher's own id: 1145360 from the Steam
// manifest, Sugar from the Heroic record, celeste from the Lutris slug. The launcher's title is
// kept, so "Hades (Steam)" adds no second game.
TEST_F(LauncherFixture, LauncherEntriesJoinTheirLaunchersGames) {
    steam_game(roots.home / "snap/steam/common/.local/share/Steam", "1145360", "Hades", "Hades");
    const fs::path tiny = tmp / "Games/Tiny";
    const fs::path celeste = tmp / "Games/celeste";
    fs::create_directories(tiny);
    const fs::path celeste_bin = program(celeste / "Celeste.bin.x86_64");
    write_text(roots.config_home / "heroic/legendaryConfig/legendary/installed.json",
               fmt::format(R"({{"Sugar": {{"title": "Tiny Quest", "install_path": "{}"}}}})", tiny.string()));
    lutris_db(fmt::format("INSERT INTO games (id, name, slug, directory, installed) VALUES (12, 'Celeste', 'celeste', '{}', 1);",
                          celeste.string()));
    desktop_entry(applications() / "a.desktop", "Hades (Steam)", "/snap/bin/steam steam://rungameid/1145360");
    desktop_entry(applications() / "b.desktop", "Tiny Quest!", "xdg-open heroic://launch/legendary/Sugar");
    // The env command and its variable have to be passed over before the lutris call can be
    // recognised.
    desktop_entry(applications() / "c.desktop", "Celeste Classic", "env LUTRIS_SKIP_INIT=1 lutris lutris:rungame/celeste");
    desktop_entry(applications() / "d.desktop", "Celeste Native", celeste_bin.string());
    // No manifest exists for app 400, so the entry becomes a game of its own, known by name only.
    desktop_entry(applications() / "e.desktop", "Portal", "steam steam://rungameid/400");

    const auto list = scan();
    EXPECT_EQ(names(list), (std::vector<std::string>{"Hades", "Tiny Quest", "Celeste", "Portal"}));
    // The entry that runs Celeste's own program gives the Lutris game its executable.
    EXPECT_EQ(list[2].exe_path, fs::canonical(celeste_bin).string());
    EXPECT_EQ(list[3].exe, "");
    EXPECT_EQ(list[3].dir, "");
    EXPECT_TRUE(log.empty());
}

// One launcher file that is there but unusable; the other sources still count.
struct MalformedCase {
    // Becomes the end of the test's name in GoogleTest, so it must be unique and use only letters
    // and digits.
    const char* name;
    // Takes the fixture as an argument because the cases are built before a test runs, when there
    // is no temporary folder yet. The lambdas use the fixture from outside, so its members have to
    // be public.
    std::function<fs::path(LauncherFixture&)> make;  // writes the bad file, returns its path
    std::string reason;
    // Set when the text after the reason is SQLite's own message, whose wording the test does not
    // pin down.
    bool reason_is_prefix = false;
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface rather than TestWithParam, which would add a second Test base.
class MalformedLauncherFile : public LauncherFixture, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedLauncherFile, IsLoggedOnceAndSkipped) {
    // Two good sources stand beside the bad file, so each case also shows that the scan goes on
    // after it. This call also creates the steamapps folder that the FIFO case relies on.
    steam_game(steam, "1145360", "Hades", "Hades");
    desktop_entry(applications() / "supertux.desktop", "SuperTux", program(tmp / "games/supertux/supertux").string());
    const fs::path bad = GetParam().make(*this);

    const auto list = scan();
    EXPECT_EQ(names(list), (std::vector<std::string>{"Hades", "SuperTux"}));
    // Stops the test when the count is wrong, since log[0] is read below.
    ASSERT_EQ(log.size(), 1u);
    const std::string want = skipped(bad, GetParam().reason);
    if (GetParam().reason_is_prefix) EXPECT_TRUE(log[0].starts_with(want)) << log[0];
    else EXPECT_EQ(log[0], want);
}

fs::path write_bad(const fs::path& file, std::string_view text) {
    write_text(file, text);
    return file;
}

INSTANTIATE_TEST_SUITE_P(
    Launchers, MalformedLauncherFile,
    ::testing::Values(
        MalformedCase{"TruncatedJson",
                      [](LauncherFixture& f) {
                          return write_bad(f.roots.config_home / "legendary/installed.json",
                                           R"({"Fortnite": {"title": "Fortnite", "install_pa)");
                      },
                      "kein gültiges JSON"},
        MalformedCase{"DirectoryInPlaceOfTheFile",
                      [](LauncherFixture& f) {
                          const fs::path dir = f.roots.config_home / "heroic/gog_store/installed.json";
                          fs::create_directories(dir);
                          return dir;
                      },
                      "keine gewöhnliche Datei"},
        // A FIFO would hold a blocking open until a writer comes: the scan must not wait.
        MalformedCase{"FifoInPlaceOfTheFile",
                      [](LauncherFixture& f) {
                          const fs::path fifo = f.steam / "steamapps/appmanifest_9.acf";
                          // mkfifo does not create parent folders; steamapps is there because the
                          // test body writes the Hades manifest before it calls make.
                          EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
                          return fifo;
                      },
                      "keine gewöhnliche Datei"},
        MalformedCase{"FiftyMegabytes",
                      [](LauncherFixture& f) {
                          const fs::path file = write_bad(
                              f.roots.config_home / "heroic/legendaryConfig/legendary/installed.json", "{");
                          // 50u << 20 is 52428800 bytes, well above the limit of 16777216 named in
                          // the message. Growing the file this way fills it with zero bytes
                          // without writing them one by one.
                          fs::resize_file(file, 50u << 20);
                          return file;
                      },
                      "Datei größer als 16777216 Bytes"},
        MalformedCase{"WrongShape",
                      [](LauncherFixture& f) {
                          // Valid JSON, but a number stands where the scan expects the array of
                          // records.
                          return write_bad(f.roots.config_home / "heroic/gog_store/installed.json", R"({"installed": 5})");
                      },
                      "unerwarteter Aufbau"},
        MalformedCase{"CorruptDatabase",
                      [](LauncherFixture& f) {
                          // The header of an SQLite file is 16 bytes long, the 15 characters of
                          // the text and a zero byte. The zero is added separately because a
                          // string built from a literal stops at it. The header is thus right and
                          // the pages after it are not.
                          return write_bad(f.roots.data_home / "lutris/pga.db",
                                           std::string("SQLite format 3") + '\0' + std::string(8192, '\xff'));
                      },
                      "Datenbank nicht lesbar: ", true},
        MalformedCase{"DatabaseWithoutTheTable",
                      [](LauncherFixture& f) {
                          const fs::path db = f.roots.data_home / "lutris/pga.db";
                          // This is a sound database, so opening it works and the failure comes
                          // only with the query.
                          test::write_sqlite(db, "CREATE TABLE other (x);");
                          return db;
                      },
                      "Datenbank nicht lesbar: no such table: games"},
        MalformedCase{"NoDesktopEntry",
                      [](LauncherFixture& f) { return write_bad(f.applications() / "broken.desktop", "Name=x\n"); },
                      "Zeile 1: Schlüssel vor der ersten Gruppe"},
        MalformedCase{"ManifestNotUtf8",
                      [](LauncherFixture& f) {
                          // The byte 0xFF never occurs in UTF-8. The folder x does not exist
                          // either, but a missing folder is dropped silently, so the log line can
                          // only come from the encoding check.
                          return write_bad(f.steam / "steamapps/appmanifest_9.acf", "\"name\" \"\xff\"\n\"installdir\" \"x\"\n");
                      },
                      "kein gültiges UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

// Trace of the clock: the first scan starts at 0 and ends at 2. At 301 the age is 299, so the list
// is reused; at 302 it is 300 and a new scan runs. Counted from the start of the scan, the list
// would already be too old at 301.
TEST(InstalledCache, ScansAgainOnlyAfter300Seconds) {
    using Clock = InstalledGameCache::Clock;
    InstalledGameCache cache;
    Clock::time_point now{};
    int scans = 0;
    auto scan = [&] {
        ++scans;
        now += std::chrono::seconds(2);  // the scan itself takes time; the age counts from its end
        std::vector<InstalledGame> list;
        // The scan number is part of the name, so a list from a new scan differs from the cached
        // one.
        add_installed_game(list, fmt::format("Game {}", scans), std::nullopt, std::nullopt);
        return list;
    };
    // The cache gets a function rather than a time, so that it can read the clock again once the
    // scan has moved it.
    auto clock = [&] { return now; };
    const auto first = cache.get(clock, scan);
    now += std::chrono::seconds(299);
    EXPECT_EQ(cache.get(clock, scan), first);
    EXPECT_EQ(scans, 1);
    now += std::chrono::seconds(1);
    EXPECT_NE(cache.get(clock, scan), first);
    EXPECT_EQ(scans, 2);
}

}  // namespace
}  // namespace reelvane
