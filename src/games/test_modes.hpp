#pragma once
// The diagnostic modes of game detection ("--games-test") and of the game
// icons ("--icon-test"): each writes one plain-text report and returns the
// exit code. Parameters count from the switch's position in args.

#include <cstddef>
#include <string>
#include <vector>

namespace reelvane {

// 1: report file (default "games.txt"); 2 and later: process ids to place.
int run_games_test_mode(const std::vector<std::string>& args, std::size_t switch_pos);
// 1: report file (default "icons.txt").
int run_icon_test_mode(const std::vector<std::string>& args, std::size_t switch_pos);

}  // namespace reelvane
