#pragma once
// A known game as the whole program sees it: the detection, the profiles,
// the clip side files and the window all carry this record. The catalogue
// (games/catalogue.hpp) makes them; this header stays free of it so that the
// app-wide state can hold a game without depending on the games module.

#include <string>

namespace reelvane {

struct GameInfo {
    std::string id;      // built-in id, "desktop", or "s:" + normalised name
    std::string name;    // display name
    std::string badge;   // one to three characters for a tile without icon
    std::string color1;  // "#rrggbb", lower-case hex
    std::string color2;

    friend bool operator==(const GameInfo&, const GameInfo&) = default;
};

}  // namespace reelvane
