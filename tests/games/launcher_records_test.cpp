// The Epic and GOG launchers' records and Lutris's rows read from their
// bytes: which entries are games, in which order, and what is refused.

#include <gtest/gtest.h>

#include "games/epic_gog.hpp"
#include "games/lutris.hpp"

namespace reelvane {
namespace {

TEST(LegendaryInstalled, GamesInFileOrderWithoutAddOns) {
    // Keys out of alphabetical order: the file's order must survive.
    const auto records = parse_legendary_installed(R"({
        "Sugar": {"app_name": "Sugar", "title": "Rocket League", "install_path": "/g/rl",
                  "executable": "Binaries/Win64/RocketLeague.exe", "is_dlc": false, "platform": "Windows"},
        "Apple": {"title": "Key Only", "install_path": "/g/key"},
        "Dlc1": {"app_name": "Dlc1", "title": "Season Pass", "install_path": "/g/rl", "is_dlc": true},
        "NoPath": {"app_name": "NoPath", "title": "No Path"},
        "Broken": ["not", "an", "object"],
        "NullTitle": {"app_name": "NullTitle", "title": null, "install_path": "/g/n"}
    })");
    ASSERT_TRUE(records) << records.error();
    // Four of the six entries drop out, each for its own reason: Dlc1 is an add-on, NoPath has no
    // folder, Broken is an array and NullTitle has no usable title. One odd entry costs only
    // itself, not the whole file.
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0], (LauncherRecord{"Sugar", "Rocket League", "/g/rl", "Binaries/Win64/RocketLeague.exe"}));
    // Apple has no "app_name", so its id is taken from the object key. A missing "executable"
    // becomes an empty text, and a missing "is_dlc" counts as a game.
    EXPECT_EQ((*records)[1], (LauncherRecord{"Apple", "Key Only", "/g/key", ""}));
}

TEST(GogInstalled, RecordsAndTheirInfoFile) {
    const auto records = parse_gog_installed(R"({"installed": [
        {"platform": "windows", "executable": "", "install_path": "/g/Witcher", "appName": "1207664663", "is_dlc": false},
        {"platform": "linux", "executable": "start.sh", "install_path": "/g/Stardew", "appName": "1453375253", "title": "Stardew Valley"},
        {"install_path": "/g/addon", "appName": "1", "is_dlc": true},
        {"appName": "2"}
    ]})");
    ASSERT_TRUE(records) << records.error();
    ASSERT_EQ(records->size(), 2u);
    // Unlike the Legendary records, a GOG entry without a title is kept with an empty name. The
    // info text below, with the same game id, holds both the name and the program that this record
    // lacks.
    EXPECT_EQ((*records)[0], (LauncherRecord{"1207664663", "", "/g/Witcher", ""}));
    EXPECT_EQ((*records)[1], (LauncherRecord{"1453375253", "Stardew Valley", "/g/Stardew", "start.sh"}));

    const auto info = parse_goggame_info(R"({"gameId": "1207664663", "name": "The Witcher 3: Wild Hunt",
        "playTasks": [{"category": "launcher", "path": "launcher.exe"},
                      {"isPrimary": true, "path": "bin\\x64\\witcher3.exe", "type": "FileTask"}]})");
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->name, "The Witcher 3: Wild Hunt");
    // The launcher task stands first in the list, so this holds only if the task is chosen by
    // "isPrimary" and not by position.
    EXPECT_EQ(info->primary_exe, "bin\\x64\\witcher3.exe");
}

TEST(EpicManifest, OnlyGamesWithNameAndFolder) {
    const auto game = parse_epic_manifest(R"({"AppCategories": ["public", "games"], "DisplayName": "Fall Guys",
        "InstallLocation": "C:\\Epic\\FallGuys", "LaunchExecutable": "FallGuys_client.exe"})");
    // The result has two levels: the outer one says whether the text could be parsed, the inner
    // one whether it describes a game.
    ASSERT_TRUE(game && *game);
    EXPECT_EQ(**game, (LauncherRecord{"", "Fall Guys", "C:\\Epic\\FallGuys", "FallGuys_client.exe"}));
    // In turn: the categories lack "games", they are a plain string instead of an array, and the
    // display name is missing.
    for (const char* no_game : {R"({"AppCategories": ["applications"], "DisplayName": "Tool", "InstallLocation": "C:\\T"})",
                                R"({"AppCategories": "games", "DisplayName": "X", "InstallLocation": "C:\\X"})",
                                R"({"AppCategories": ["games"], "InstallLocation": "C:\\X"})"}) {
        const auto r = parse_epic_manifest(no_game);
        // A manifest that is no game still parses without error, so a caller can pass over it
        // quietly.
        ASSERT_TRUE(r) << no_game;
        EXPECT_FALSE(*r) << no_game;
    }
}

TEST(LauncherRecords, MalformedFilesAreErrors) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"truncated", R"({"Fortnite": {"title": "Fortnite", "install_pa)"},
        {"empty", ""},
        {"not an object", R"(["Fortnite"])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parse_legendary_installed(c.text));
        EXPECT_FALSE(parse_gog_installed(c.text));
        EXPECT_FALSE(parse_goggame_info(c.text));
        EXPECT_FALSE(parse_epic_manifest(c.text));
    }
    // Well-formed JSON is refused too when "installed" is an object where the list should be.
    EXPECT_FALSE(parse_gog_installed(R"({"installed": {"a": 1}})"));
}

TEST(LutrisRow, NameElseSlugTextsMadeValid) {
    using Row = platform::SqliteRow;
    const auto full = lutris_game(Row{"7", "Celeste", "celeste", "/g/celeste", "Celeste.bin.x86_64"});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->id, "7");
    EXPECT_EQ(full->name, "Celeste");
    EXPECT_EQ(full->directory, "/g/celeste");
    EXPECT_EQ(full->executable, "Celeste.bin.x86_64");
    // The columns run id, name, slug, directory, executable. A null name gives way to the slug,
    // while a null directory or executable does not cost the row.
    const auto slug_only = lutris_game(Row{"8", std::nullopt, "into-the-breach", std::nullopt, std::nullopt});
    ASSERT_TRUE(slug_only);
    EXPECT_EQ(slug_only->name, "into-the-breach");
    EXPECT_EQ(slug_only->directory, "");
    EXPECT_EQ(lutris_game(Row{"9", "Bad \xff Name", "", "", ""})->name, "Bad \xEF\xBF\xBD Name");
    // A name of blanks counts as no name, and with a null slug nothing is left to show, so the row
    // is refused although it has an id and a directory.
    EXPECT_FALSE(lutris_game(Row{"10", "  ", std::nullopt, "/g", ""}));
    EXPECT_FALSE(lutris_game(Row{}));
}

}  // namespace
}  // namespace reelvane
