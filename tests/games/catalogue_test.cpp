/*
 * Pins the built-in game table, the two ways of splitting up a name, the records made for games
 * outside the table, and the rules that judge folders and executables. Normalised names tie these
 * together: a generic game's id is "s:" plus its normalised name, and table keywords are stored in
 * that same form. Generic records live as long as the process and the first spelling of a key
 * stays, so the tests share that state. A new test should use a name whose key no other test here
 * has used, or it may get a record made earlier.
 */
#include "games/catalogue.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace reelvane {
namespace {

// The sets span the whole table, so an id or executable name that turns up in a second row fails
// at insert. An executable name can thus stand for one game at most. Each keyword must equal its
// own normalised form, because it is looked for in normalised text.
TEST(BuiltinTable, RowsAreUniqueAndWellFormed) {
    std::set<std::string> ids, exes;
    for (const auto& row : BUILTIN_GAMES) {
        SCOPED_TRACE(row.info.id);
        EXPECT_TRUE(ids.insert(row.info.id).second);
        for (const auto* color : {&row.info.color1, &row.info.color2}) {
            ASSERT_EQ(color->size(), 7u);
            EXPECT_EQ((*color)[0], '#');
            // The search starts behind the '#', and capitals count as foreign: "#F5A623" would
            // stop at index 1.
            EXPECT_EQ(color->find_first_not_of("0123456789abcdef", 1), std::string::npos);
        }
        EXPECT_LE(row.exe_names.size(), 3u);
        for (const auto& exe : row.exe_names) EXPECT_TRUE(exes.insert(exe).second) << exe;
        EXPECT_EQ(normalize_game_name(row.keyword), row.keyword);
    }
    // Row order is part of the behaviour, since an earlier row wins when several fit. The first,
    // sixth and last rows are pinned so that a reordering shows up.
    EXPECT_EQ(BUILTIN_GAMES.front().info.id, "fortnite");
    EXPECT_EQ(BUILTIN_GAMES.back().info.id, "destiny2");
    EXPECT_EQ(BUILTIN_GAMES[5].info, (GameInfo{"cs2", "Counter-Strike 2", "CS", "#f5a623", "#3a6ea5"}));
}

TEST(BuiltinTable, ByIdIsExactAndKnowsTheDesktop) {
    EXPECT_EQ(builtin_game_by_id("desktop"), DESKTOP_GAME);
    EXPECT_EQ(DESKTOP_GAME, (GameInfo{"desktop", "Desktop", "PC", "#8a8f98", "#4a4f58"}));
    EXPECT_EQ(builtin_game_by_id("minecraft")->name, "Minecraft");
    // An id has to match in full and in case, and the "s:" ids of generic games are not found
    // here.
    for (const char* id : {"Desktop", "s:terraria", "s:", "", "CS2"}) EXPECT_FALSE(builtin_game_by_id(id)) << id;
}

TEST(Normalisation, NamesAndWords) {
    EXPECT_EQ(normalize_game_name("Counter-Strike 2"), "counterstrike2");
    EXPECT_EQ(normalize_game_name("Baldur's Gate 3"), "baldursgate3");
    // Letters outside ASCII are dropped, not replaced by a base letter: of "Ökö" just the k stays.
    // Word splitting below keeps such letters.
    EXPECT_EQ(normalize_game_name("Ökö — ✓"), "k");
    EXPECT_EQ(normalize_game_name("!!"), "");
    EXPECT_EQ(name_words("Rob Run"), (std::vector<std::string>{"rob", "run"}));
    EXPECT_EQ(name_words("Counter-Strike 2"), (std::vector<std::string>{"counter", "strike", "2"}));
    // Unicode letters stay inside words and are lower-cased in full.
    EXPECT_EQ(name_words("ÄRGER über—Ⅻ"), (std::vector<std::string>{"ärger", "über", "ⅻ"}));
    EXPECT_TRUE(name_words(" - ").empty());
}

// A badge takes the first letter of up to three runs of letters or digits. "Baldur's Gate 3" has
// the runs Baldur, s, Gate and 3, which gives BSG. A name with a single run gives its first two
// letters, as Terraria gives TE. The shown name is trimmed but otherwise keeps its spelling.
TEST(GenericGames, BadgesAndPaletteIndexes) {
    const struct {
        const char* name;
        const char* id;
        const char* shown;
        const char* badge;
        std::size_t palette;
    } cases[] = {
        {"Stardew Valley", "s:stardewvalley", "Stardew Valley", "SV", 4},
        {"Baldur's Gate 3", "s:baldursgate3", "Baldur's Gate 3", "BSG", 6},  // the apostrophe ends a run
        {"Terraria", "s:terraria", "Terraria", "TE", 7},
        {"  abc\t", "s:abc", "abc", "AB", 5},
        {"Deep Rock Galactic Survivor", "s:deeprockgalacticsurvivor", "Deep Rock Galactic Survivor", "DRG", 2},
        {"ßig", "s:ig", "ßig", "SSI", 3},  // full upper-casing may grow the badge
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GameInfo g = generic_game_info(c.name);
        EXPECT_EQ(g.id, c.id);
        EXPECT_EQ(g.name, c.shown);
        EXPECT_EQ(g.badge, c.badge);
        EXPECT_EQ(g.color1, GENERIC_PALETTE[c.palette].color1);
        EXPECT_EQ(g.color2, GENERIC_PALETTE[c.palette].color2);
    }
}

TEST(GenericGames, FirstSpellingWinsForTheProcess) {
    const GameInfo first = generic_game_info("Hollow Knight");
    // Both spellings normalise to "hollowknight", so the second call returns the stored record and
    // its own capitals are lost.
    const GameInfo again = generic_game_info("HOLLOW-KNIGHT!");
    EXPECT_EQ(first, again);
    EXPECT_EQ(again.name, "Hollow Knight");
    EXPECT_EQ(again.badge, "HK");

    // A name of blanks only: empty key, empty name, "?" and the colours of index 5.
    const GameInfo blank = generic_game_info("   ");
    EXPECT_EQ(blank, (GameInfo{"s:", "", "?", "#f472b6", "#fb923c"}));
    EXPECT_EQ(generic_game_info("?!").badge, "?");  // same key: the stored record
}

TEST(GenericGames, RacingThreadsGetOneRecord) {
    // Sized before the threads start, so each one writes its own element and the vector never
    // moves. The joins must come before the elements are compared.
    std::vector<GameInfo> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = generic_game_info(i % 2 ? "Race Game" : "RACE game"); });
    for (auto& t : threads) t.join();
    // Either spelling may get there first, so the records are compared with each other and not
    // with a fixed name.
    for (const auto& g : seen) EXPECT_EQ(g, seen[0]);
}

// The executable's file name can decide even when the folder says nothing. Otherwise the folder
// must begin with all the words of a row's name, equal it once normalised, or contain a row's
// keyword. "Counter" has one of the three words of "Counter-Strike 2" and matches nothing.
TEST(FolderRules, FolderAndExecutableToBuiltinGame) {
    const struct {
        const char* folder;
        const char* exe_lower;
        const char* want;  // nullptr = none
    } cases[] = {
        {"Rocket League", "", "rl"},
        {"Whatever", "/games/x/bin/cs2.exe", "cs2"},             // by the executable's name
        {"Whatever", "/games/x/LEAGUE OF LEGENDS.EXE", "lol"},   // the file name is lower-cased
        {"Fortnite Rob Run", "", "fortnite"},                    // first word of row 1 before the keyword row
        {"Call of Duty HQ", "", "cod"},                          // the row's words begin the folder's
        {"Grand Theft Auto V", "", "gta5"},                      // keyword
        {"Tom Clancy's Rainbow Six Siege", "", "r6"},            // keyword inside the normalised folder
        {"counter strike 2", "", "cs2"},                         // equal normalised names
        {"Counter", "", nullptr},                                // fewer words than the row
        {"Hades", "/games/hades/hades.exe", nullptr},
        {"", "", nullptr},
        {"---", "/x/", nullptr},
        {"Minecraft Launcher", "/opt/minecraft-launcher/minecraft-launcher", "minecraft"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const auto got = folder_to_builtin_game(c.folder, c.exe_lower);
        // The message is evaluated just when the check fails, and got holds a game in that case,
        // so reading its id is valid.
        if (!c.want) EXPECT_FALSE(got) << got->id;
        else {
            ASSERT_TRUE(got);
            EXPECT_EQ(got->id, c.want);
        }
    }
}

// "Rust Dedicated Server" is blocked while "Rust" passes, so it is the added words that block it
// and not the game's name.
TEST(FolderRules, BlockListsAreSubstringTests) {
    for (const char* name : {"Steamworks Shared", "Proton 8.0", "SteamLinuxRuntime_sniper", "Some SDK Tools",
                             "Wallpaper Engine", "Rust Dedicated Server"})
        EXPECT_TRUE(is_blocked_game_folder(name)) << name;
    for (const char* name : {"Rust", "Hades", "Counter-Strike Global Offensive"})
        EXPECT_FALSE(is_blocked_game_folder(name)) << name;
    for (const char* exe : {"UnityCrashHandler64.exe", "EasyAntiCheat_EOS.exe", "steamwebhelper", "Launcher-Config.exe",
                            "DXSETUP.exe", "Acefire.exe" /* "cef" inside: a plain substring test */})
        EXPECT_TRUE(is_non_game_exe(exe)) << exe;
    for (const char* exe : {"cs2.exe", "Hades.exe", "eldenring.exe"}) EXPECT_FALSE(is_non_game_exe(exe)) << exe;
}

}  // namespace
}  // namespace reelvane
