#pragma once
// What the installed-game sources share: the list being built, the
// launchers' own ids of the games found so far, and the bounded reading of
// launcher files with the one log line of a file that is skipped.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "games/installed.hpp"

namespace reelvane {

namespace fs = std::filesystem;

// A launcher's own id of a game: ("steam", app id), ("heroic", app name),
// ("lutris", database id), ("lutris-slug", slug).
struct LauncherId {
    std::string launcher;
    std::string id;
    friend bool operator==(const LauncherId&, const LauncherId&) = default;
};

// Size caps of the launcher files: a file above its cap is none of them.
inline constexpr std::size_t kManifestCap = 1 << 20;            // VDF, Epic manifests, desktop entries
inline constexpr std::size_t kLauncherRecordCap = 16 << 20;     // Legendary's and Heroic's JSON records
inline constexpr std::size_t kLauncherDatabaseCap = 64 << 20;   // Lutris's database

// "Spielesuche: {file} übersprungen: {reason}"
std::string skipped_file_line(const fs::path& file, std::string_view reason);

class InstalledScan {
public:
    InstalledScan(const LauncherRoots& roots, ScanLog log) : roots_(roots), log_(std::move(log)) {}

    const LauncherRoots& roots() const { return roots_; }
    void skip(const fs::path& file, std::string_view reason) const;
    // Whether file is a regular file of at most cap bytes. A missing file
    // is silently none; a folder, a device or a larger file is logged.
    bool usable_file(const fs::path& file, std::size_t cap) const;
    // The whole file as UTF-8 text, under usable_file's rules; an
    // unreadable file or one that is not UTF-8 is logged.
    std::optional<std::string> read_text(const fs::path& file, std::size_t cap) const;

    // add_installed_game, remembering the launcher's ids of the game.
    void add(std::string_view name, const std::optional<fs::path>& dir, const std::optional<fs::path>& exe,
             std::span<const LauncherId> ids = {});
    // The game a launcher id was remembered for.
    InstalledGame* find(const LauncherId& id);
    std::vector<InstalledGame>& games() { return games_; }

private:
    struct Known {
        LauncherId id;
        std::string game_id;
    };
    const LauncherRoots& roots_;
    ScanLog log_;
    std::vector<InstalledGame> games_;
    std::vector<Known> known_;
};

// Directory entries in listing order; an unreadable folder gives none.
std::vector<fs::directory_entry> list_folder(const fs::path& dir);
// An existing folder given by an absolute path, as its canonical path; none otherwise.
std::optional<fs::path> existing_folder(const fs::path& dir);
// A launcher's executable (either slash; relative to the folder, or
// absolute) inside its game folder; none when it is empty or lies outside.
std::optional<fs::path> executable_inside(const fs::path& folder, std::string_view relative);

// The sources, in scan order.
void scan_steam(InstalledScan& scan);
void scan_epic(InstalledScan& scan);
void scan_heroic(InstalledScan& scan);
void scan_lutris(InstalledScan& scan);
void scan_desktop_games(InstalledScan& scan);

}  // namespace reelvane
