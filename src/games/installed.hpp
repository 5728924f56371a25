#pragma once
// Games the launchers say are installed: the Steam libraries (native, XDG,
// Flatpak, Snap), the Epic launcher's manifests inside the Wine prefix and
// Epic and GOG games through Legendary and Heroic, Lutris's games database,
// the desktop's game entries (the system's own game list on Linux), Roblox
// and Riot inside the Wine prefix, and Minecraft's folder. The scan is
// cached for 300 seconds.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/game_info.hpp"

namespace reelvane {

namespace fs = std::filesystem;

struct InstalledGame {
    std::string dir;  // canonical folder, lower-cased, ending in "/"; empty when unknown
    std::string exe;  // executable path, lower-cased; empty when unknown
    GameInfo info;
    // The executable as found: matching is on lower case, but file access
    // needs the real spelling on a case-sensitive file system.
    std::string exe_path;

    friend bool operator==(const InstalledGame&, const InstalledGame&) = default;
};

// Where the launchers keep their data. An empty folder is not looked in.
struct LauncherRoots {
    fs::path home;           // ~/.steam, ~/snap, ~/.minecraft, ~/.var (Flatpak Steam and Heroic)
    fs::path data_home;      // $XDG_DATA_HOME (Steam, Lutris, desktop entries)
    fs::path wine_prefix;    // $WINEPREFIX, else ~/.wine (Epic, Roblox, Riot)
    std::string wine_user;   // folder of drive_c/users holding AppData
    fs::path config_home;    // $XDG_CONFIG_HOME (Legendary, Heroic)
    // $XDG_DATA_DIRS, then the user's and the system's Flatpak exports:
    // their "applications" folders hold the desktop entries after data_home's.
    std::vector<fs::path> data_dirs;
    std::vector<fs::path> program_dirs;  // $PATH: where an entry's bare program name is found
};
// From the environment of this process; none without a home folder.
std::optional<LauncherRoots> launcher_roots();

// Receives the line of a launcher file that is skipped.
using ScanLog = std::function<void(std::string_view)>;

// The folder a Windows program in the prefix sees as %LOCALAPPDATA%.
fs::path wine_local_app_data(const LauncherRoots& roots);

// A copy of the cached list; a new scan when the last one is 300 s old.
std::vector<InstalledGame> scan_installed_games();
// The built-in games in table order, then the installed ones not yet listed.
std::vector<GameInfo> all_games();
// (game id, executable) of every installed game whose executable is an
// absolute path of an existing file.
std::vector<std::pair<std::string, std::string>> installed_game_exes();

// One uncached scan of all sources, in order. A launcher file that is
// there but cannot be used (too large, no file, malformed) is skipped with
// one line to log; the other files and sources still count.
std::vector<InstalledGame> scan_installed_games_in(const LauncherRoots& roots, const ScanLog& log);

// Adds or merges one found game; the entry it went to, or none when the
// name is no game. A game found before keeps its folder and executable;
// only empty ones are filled in. A folder that is "/" or holds the home
// folder is never a game folder (it would swallow every program).
const InstalledGame* add_installed_game(std::vector<InstalledGame>& list, std::string_view name,
                                        const std::optional<fs::path>& dir, const std::optional<fs::path>& exe,
                                        const fs::path& home = {});

// The installed game that a lower-cased executable path belongs to: the
// first with exactly that executable, else the one with the longest folder
// holding it (of equal folders the later one).
const InstalledGame* installed_game_of_exe(std::span<const InstalledGame> installed, std::string_view exe_lower);

// All values of a key in a Valve text file (nesting ignored).
std::vector<std::string> vdf_values(std::string_view text, std::string_view key);

// The 300-second cache, with the clock and the scan passed in.
class InstalledGameCache {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kMaxAge{300};
    // now() is read before and after a scan: the age counts from its end.
    std::vector<InstalledGame> get(const std::function<Clock::time_point()>& now,
                                   const std::function<std::vector<InstalledGame>()>& scan);

private:
    std::mutex mutex_;  // held for the whole scan: one scan at a time
    std::optional<std::pair<Clock::time_point, std::vector<InstalledGame>>> cached_;
};

}  // namespace reelvane
