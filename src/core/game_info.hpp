#pragma once
// A game as the program knows it. The catalogue (built-in table, the desktop
// pseudo game, generic games) lives in games/catalogue.hpp; the record sits
// here because the game board and the events carry it.

#include <string>

namespace reelvane {

struct GameInfo {
    std::string id;      // built-in id, "desktop", or "s:" + normalised name; key of Settings::profiles
    std::string name;    // display name
    std::string badge;   // one to three characters for a tile without icon
    std::string color1;  // "#rrggbb", lower case
    std::string color2;

    friend bool operator==(const GameInfo&, const GameInfo&) = default;
};

}  // namespace reelvane
