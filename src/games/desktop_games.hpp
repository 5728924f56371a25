#pragma once
// The desktop's game entries: the Desktop Entry files whose Categories hold
// "Game" are Linux's system-wide list of installed games. An entry that
// only starts a launcher with one of its games ("steam steam://rungameid/…",
// "heroic://launch/…", "lutris:rungameid/…") stands for that launcher's game.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "games/installed_internal.hpp"
#include "platform/desktop_entry.hpp"

namespace reelvane {

// The launcher's game that one command-line argument links to, if any.
std::optional<LauncherId> launcher_link(std::string_view arg);

struct DesktopGame {
    std::string name;
    std::optional<LauncherId> link;  // the entry starts a launcher with this game
    // The program that runs as the game: a path or a bare name; empty when
    // it cannot be known here (a Flatpak sandbox, an interpreter or opener).
    std::string program;
    std::string work_dir;  // the entry's Path key
};

// What an entry's keys stand for: none when it is no game (not an
// application, hidden, no "Game" category, no name, the launcher itself,
// a Java program or an executable that is never a game). An Exec line that
// cannot be split is an error.
Result<std::optional<DesktopGame>> desktop_game(std::span<const platform::DesktopEntryKey> keys);

}  // namespace reelvane
