/*
 * Feeds the games of Lutris's database into the shared scan. A row is read as text columns, turned
 * into a LutrisGame, given a checked folder and executable, and added together with its Lutris
 * ids. A missing database ends the source silently, while an unreadable one is logged.
 */
#include "games/lutris.hpp"

#include <system_error>

#include "base/text.hpp"
#include "games/installed_internal.hpp"

namespace reelvane {
namespace {

// A column that is NULL or beyond the end of the row becomes an empty string, so later code tests
// just for empty.
std::string column(const platform::SqliteRow& row, std::size_t i) {
    return i < row.size() && row[i] ? to_valid_utf8(*row[i]) : std::string();
}

}  // namespace

std::optional<LutrisGame> lutris_game(const platform::SqliteRow& row) {
    LutrisGame g{.id = column(row, 0), .name = column(row, 1), .slug = column(row, 2), .directory = column(row, 3),
                 .executable = column(row, 4)};
    if (trim_white_space(g.name).empty()) g.name = g.slug;
    if (trim_white_space(g.name).empty()) return std::nullopt;
    return g;
}

void scan_lutris(InstalledScan& scan) {
    if (scan.roots().data_home.empty()) return;
    const fs::path db = scan.roots().data_home / "lutris/pga.db";
    if (!scan.usable_file(db, kLauncherDatabaseCap)) return;
    const auto rows = platform::read_sqlite_rows(db, kLutrisGamesQuery);
    if (!rows) {
        scan.skip(db, "Datenbank nicht lesbar: " + rows.error());
        return;
    }
    for (const auto& row : *rows) {
        const auto game = lutris_game(row);
        if (!game) continue;
        const auto dir = existing_folder(fs::path(game->directory));
        std::optional<fs::path> exe;
        // An absolute path counts even outside the game's folder. A relative one needs that
        // folder; without it the game is added with no executable.
        if (!game->executable.empty() && game->executable.front() == '/') {
            // Resolved as /proc names a running program.
            std::error_code ec;
            const fs::path given(game->executable);
            const fs::path resolved = fs::weakly_canonical(given, ec);
            exe = ec ? given.lexically_normal() : resolved;
        } else if (dir) {
            exe = executable_inside(*dir, game->executable);
        }
        const LauncherId ids[] = {{"lutris", game->id}, {"lutris-slug", game->slug}};
        scan.add(game->name, dir, exe, ids);
    }
}

}  // namespace reelvane
