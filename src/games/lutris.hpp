#pragma once
// Lutris's games database (pga.db): the installed games with their name,
// slug, install folder and, where Lutris keeps one there, executable.

#include <optional>
#include <string>
#include <string_view>

#include "platform/sqlite.hpp"

namespace reelvane {

inline constexpr std::string_view kLutrisGamesQuery =
    "SELECT id, name, slug, directory, executable FROM games WHERE installed = 1 ORDER BY id";

struct LutrisGame {
    std::string id;
    std::string name;        // the name, else the slug
    std::string slug;
    std::string directory;   // may be empty
    std::string executable;  // absolute, or relative to directory; may be empty
};

// One row of kLutrisGamesQuery (texts made valid UTF-8); none without a name or slug.
std::optional<LutrisGame> lutris_game(const platform::SqliteRow& row);

}  // namespace reelvane
