#include "games/installed.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "games/catalogue.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

using test::write_text;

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
    EXPECT_EQ(vdf_values(text, "label"), (std::vector<std::string>{""}));
    EXPECT_TRUE(vdf_values(text, "missing").empty());
    EXPECT_TRUE(vdf_values("", "path").empty());
}

TEST(AddInstalledGame, MergeKeepsTheFirstSourcesFolderAndExe) {
    std::vector<InstalledGame> list;
    add_installed_game(list, "Hades", fs::path("/Games/Hades/"), std::nullopt);
    add_installed_game(list, "HADES", fs::path("/elsewhere/Hades"), fs::path("/elsewhere/Hades/Hades.exe"));
    add_installed_game(list, "Hades", std::nullopt, fs::path("/third/Hades.exe"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].dir, "/games/hades/");
    EXPECT_EQ(list[0].exe, "/elsewhere/hades/hades.exe");
    EXPECT_EQ(list[0].exe_path, "/elsewhere/Hades/Hades.exe");
    EXPECT_EQ(list[0].info.id, "s:hades");

    // A launcher name of a built-in game joins the built-in record.
    add_installed_game(list, "Rocket League®", fs::path("/epic/rocketleague"), std::nullopt);
    add_installed_game(list, "   ", fs::path("/x"), std::nullopt);
    add_installed_game(list, "Steamworks Common Redistributables", fs::path("/s"), std::nullopt);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].info.id, "rl");
}

TEST(AddInstalledGame, RootOrHomeNeverBecomeAGameFolder) {
    std::vector<InstalledGame> list;
    add_installed_game(list, "Everything", fs::path("/"), fs::path("/x.exe"), "/home/u");
    add_installed_game(list, "Home Game", fs::path("/home/u/"), std::nullopt, "/home/u");
    add_installed_game(list, "Homes", fs::path("/home"), std::nullopt, "/home/u");
    add_installed_game(list, "Relative", fs::path("games/rel"), std::nullopt, "/home/u");
    add_installed_game(list, "Inside Home", fs::path("/home/u/Games/In"), std::nullopt, "/home/u");
    ASSERT_EQ(list.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list[i].dir, "") << list[i].info.name;
    EXPECT_EQ(list[0].exe, "/x.exe");
    EXPECT_EQ(list[4].dir, "/home/u/games/in/");
}

// A home folder with launcher data in it.
class LauncherFixture : public ::testing::Test {
protected:
    test::TempDir tmp{"reelvane-launchers"};
    LauncherRoots roots{tmp / "home", tmp / "home/.local/share", tmp / "home/.wine", "player"};
    fs::path steam = roots.home / ".steam/steam";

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
    const InstalledGame* find(const std::vector<InstalledGame>& list, std::string_view id) {
        for (const auto& g : list)
            if (g.info.id == id) return &g;
        return nullptr;
    }
    std::string lower_dir(const fs::path& p) { return to_lower_ascii(fs::canonical(p).string()) + "/"; }
    static std::string to_lower_ascii(std::string s) {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
};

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
    steam_game(second, "3", "Rooted", "/", false);
    steam_game(second, "4", "Steamworks Shared", "Steamworks Shared");
    fs::create_symlink(outside, second / "steamapps/common/Escape");
    steam_game(second, "5", "Escaper", "Escape", false);
    write_text(second / "steamapps/appmanifest_6.acf", "\"AppState\" { \"name\" \"No Installdir\" }");
    write_text(second / "steamapps/appmanifest_7.acf.bak", "\"name\" \"Backup\"\n\"installdir\" \"Hades\"\n");

    const auto list = scan_installed_games_in(roots);
    ASSERT_EQ(list.size(), 2u) << list.back().info.name;
    EXPECT_EQ(list[0].info.name, "Hades");
    EXPECT_EQ(list[0].dir, lower_dir(steam / "steamapps/common/Hades"));
    EXPECT_EQ(list[0].exe, "");
    EXPECT_EQ(list[1].info.id, "s:stardewvalley");
    EXPECT_EQ(list[1].dir, lower_dir(second / "steamapps/common/Stardew Valley"));
}

TEST_F(LauncherFixture, SteamFoundInXdgDataFolderWhenNoClassicLink) {
    const fs::path xdg_steam = roots.data_home / "Steam";
    steam_game(xdg_steam, "1", "Celeste", "Celeste");
    const auto list = scan_installed_games_in(roots);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].info.id, "s:celeste");
}

TEST_F(LauncherFixture, EpicManifestsInTheWinePrefix) {
    const fs::path drive_c = roots.wine_prefix / "drive_c";
    fs::create_directories(roots.wine_prefix / "dosdevices");
    fs::create_symlink("../drive_c", roots.wine_prefix / "dosdevices/c:");
    fs::create_directories(drive_c / "Epic/RocketLeague");
    fs::create_directories(drive_c / "Epic/Tool");
    fs::create_directories(drive_c / "Epic/Sneaky");
    epic_manifest("a.item", R"({"AppCategories":["public","games"],"DisplayName":"Rocket League",
        "InstallLocation":"C:\\Epic\\RocketLeague","LaunchExecutable":"Binaries/Win64/RocketLeague.exe"})");
    epic_manifest("b.item", R"({"AppCategories":["applications"],"DisplayName":"Unreal Tool",
        "InstallLocation":"C:\\Epic\\Tool"})");
    epic_manifest("c.item", R"({"AppCategories":["games"],"DisplayName":"Gone","InstallLocation":"C:\\Epic\\Gone"})");
    epic_manifest("d.item", "not json {");
    epic_manifest("e.item", R"({"AppCategories":["games"],"DisplayName":"Sneaky",
        "InstallLocation":"C:\\Epic\\Sneaky","LaunchExecutable":"..\\..\\windows\\notepad.exe"})");
    epic_manifest("f.item", R"({"AppCategories":["games"],"DisplayName":"Whole Disk","InstallLocation":"Z:\\"})");

    auto list = scan_installed_games_in(roots);
    ASSERT_EQ(list.size(), 3u);
    const auto* rl = find(list, "rl");
    ASSERT_TRUE(rl);
    EXPECT_EQ(rl->dir, lower_dir(drive_c / "Epic/RocketLeague"));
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
    fs::create_directories(versions / "version-empty");
    fs::create_directories(roots.home / ".minecraft");
    write_text(roots.wine_prefix / "drive_c/ProgramData/Riot Games/Metadata/valorant.live/x", "");
    write_text(roots.wine_prefix / "drive_c/ProgramData/Riot Games/Metadata/league_of_legends.live", "");

    auto list = scan_installed_games_in(roots);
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
    fs::last_write_time(versions / "version-old/RobloxPlayerBeta.exe",
                        fs::last_write_time(versions / "version-new/RobloxPlayerBeta.exe") - std::chrono::hours(1));
    list = scan_installed_games_in(roots);
    EXPECT_EQ(list[0].exe_path, (versions / "version-new/RobloxPlayerBeta.exe").string());
}

TEST_F(LauncherFixture, NothingInstalledGivesNothing) {
    fs::create_directories(roots.home);
    EXPECT_TRUE(scan_installed_games_in(roots).empty());
}

TEST(InstalledCache, ScansAgainOnlyAfter300Seconds) {
    using Clock = InstalledGameCache::Clock;
    InstalledGameCache cache;
    Clock::time_point now{};
    int scans = 0;
    auto scan = [&] {
        ++scans;
        now += std::chrono::seconds(2);  // the scan itself takes time; the age counts from its end
        std::vector<InstalledGame> list;
        add_installed_game(list, fmt::format("Game {}", scans), std::nullopt, std::nullopt);
        return list;
    };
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
