// Which desktop entries are games, and which of them only start a launcher
// with one of its games.

#include "games/desktop_games.hpp"

#include <gtest/gtest.h>

namespace reelvane {
namespace {

TEST(LauncherLink, TheLaunchersGameLinks) {
    const struct {
        const char* arg;
        std::optional<LauncherId> want;
    } cases[] = {
        {"steam://rungameid/1145360", LauncherId{"steam", "1145360"}},
        {"STEAM://RunGameId/570/", LauncherId{"steam", "570"}},
        {"steam://run/413150//-windowed", LauncherId{"steam", "413150"}},
        {"heroic://launch/legendary/Fortnite", LauncherId{"heroic", "Fortnite"}},
        {"heroic://launch/Sugar", LauncherId{"heroic", "Sugar"}},
        {"heroic://launch?appName=1207664663&runner=gog", LauncherId{"heroic", "1207664663"}},
        {"heroic://launch/gog/My%20Game", LauncherId{"heroic", "My Game"}},
        {"lutris:rungameid/12", LauncherId{"lutris", "12"}},
        {"lutris:rungame/celeste", LauncherId{"lutris-slug", "celeste"}},
        {"lutris://rungameid/3", LauncherId{"lutris", "3"}},
        {"steam://rungameid/", std::nullopt},
        {"steam://open/games", std::nullopt},
        {"heroic://launch", std::nullopt},
        {"heroic://ping", std::nullopt},
        {"lutris:install/celeste", std::nullopt},
        {"--no-gui", std::nullopt},
        {"/usr/bin/steam", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(launcher_link(c.arg), c.want);
    }
}

// desktop_game has three outcomes: an error for an entry it can't read, an empty value for one
// that is no game, and a game. The checks below keep the first two apart.
TEST(DesktopGame, WhatAnEntryStandsFor) {
    using Keys = std::vector<platform::DesktopEntryKey>;
    // The order of the keys matters to the end of this test, which changes Type at index 0 and
    // Name at index 1.
    auto entry = [](std::string exec, std::string categories = "Game;ActionGame;") {
        return Keys{{"Type", "Application"}, {"Name", "Foo Quest"}, {"Exec", std::move(exec)},
                    {"Categories", std::move(categories)}, {"Path", "/games/foo"}};
    };
    const struct {
        const char* name;
        Keys keys;
        // Categories are compared as whole items, so "GameTools" does not count as "Game".
        bool game;
        // Empty when the command runs a launcher, a sandbox or a shell, since that program is not
        // the game itself. Behind env, the assignments and "-u LANG" are skipped, which leaves
        // "foo".
        std::string program;
        std::optional<LauncherId> link;
    } cases[] = {
        {"a program", entry("/games/foo/foo.x86_64 %U"), true, "/games/foo/foo.x86_64", {}},
        {"a bare name", entry("foo"), true, "foo", {}},
        {"behind env", entry("env SDL_VIDEODRIVER=x11 -u LANG foo --fullscreen"), true, "foo", {}},
        {"Steam with its game", entry("/snap/bin/steam steam://rungameid/1145360"), true, "", LauncherId{"steam", "1145360"}},
        {"Heroic's Flatpak with its game",
         entry("flatpak run com.heroicgameslauncher.hgl --no-gui \"heroic://launch/legendary/Sugar\""), true, "",
         LauncherId{"heroic", "Sugar"}},
        {"Lutris behind env", entry("env LUTRIS_SKIP_INIT=1 lutris lutris:rungameid/12"), true, "",
         LauncherId{"lutris", "12"}},
        {"a sandboxed game", entry("/usr/bin/flatpak run --branch=stable --command=stk net.supertuxkart.SuperTuxKart"),
         true, "", {}},
        {"a shell script", entry("sh -c \"cd /games/foo && ./foo\""), true, "", {}},
        {"the launcher itself", entry("/usr/bin/steam %U", "Network;FileTransfer;Game;"), false, "", {}},
        {"Lutris's own Flatpak", entry("flatpak run net.lutris.Lutris %U"), false, "", {}},
        {"a Java program", entry("java -jar foo.jar"), false, "", {}},
        {"an installer", entry("/games/foo/setup.sh"), false, "", {}},
        {"no Game category", entry("/games/foo/foo", "Utility;GameTools;"), false, "", {}},
        {"no command", entry(""), false, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto game = desktop_game(c.keys);
        ASSERT_TRUE(game) << game.error();
        ASSERT_EQ(game->has_value(), c.game);
        // An entry that is no game has no fields to compare.
        if (!c.game) continue;
        EXPECT_EQ((*game)->name, "Foo Quest");
        EXPECT_EQ((*game)->program, c.program);
        EXPECT_EQ((*game)->link, c.link);
        EXPECT_EQ((*game)->work_dir, "/games/foo");
    }

    Keys hidden = entry("foo");
    hidden.push_back({"Hidden", "true"});
    Keys link_type = entry("foo");
    link_type[0].value = "Link";
    Keys nameless = entry("foo");
    nameless[1].value = " ";
    // value() requires that the entry was read without error, so these three must come out as "no
    // game". A name of one blank counts as no name.
    for (const auto& keys : {hidden, link_type, nameless}) EXPECT_FALSE(desktop_game(keys).value());
    // An open quote makes the command unreadable, so here the outer result itself is the error.
    EXPECT_FALSE(desktop_game(entry("\"/games/foo/unclosed")));
}

}  // namespace
}  // namespace reelvane
