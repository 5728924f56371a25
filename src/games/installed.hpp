#pragma once
// Games the launchers say are installed: the Steam libraries, the Epic
// launcher's manifests, Roblox and Riot inside the Wine prefix, and
// Minecraft's folder. The scan is cached for 300 seconds. (Windows keeps a
// game list in its registry; Linux has no such list, so that source is empty.)

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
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

// Where the launchers keep their data.
struct LauncherRoots {
    fs::path home;           // ~/.steam, ~/.minecraft, ~/.var (Flatpak Steam)
    fs::path data_home;      // $XDG_DATA_HOME (Steam)
    fs::path wine_prefix;    // $WINEPREFIX, else ~/.wine (Epic, Roblox, Riot)
    std::string wine_user;   // folder of drive_c/users holding AppData
};
// From the environment of this process; none without a home folder.
std::optional<LauncherRoots> launcher_roots();

// The folder a Windows program in the prefix sees as %LOCALAPPDATA%.
fs::path wine_local_app_data(const LauncherRoots& roots);

// A copy of the cached list; a new scan when the last one is 300 s old.
std::vector<InstalledGame> scan_installed_games();
// The built-in games in table order, then the installed ones not yet listed.
std::vector<GameInfo> all_games();
// (game id, executable) of every installed game whose executable is an
// absolute path of an existing file.
std::vector<std::pair<std::string, std::string>> installed_game_exes();

// One uncached scan of all sources, in order.
std::vector<InstalledGame> scan_installed_games_in(const LauncherRoots& roots);

// Adds or merges one found game. A game found before keeps its folder and
// executable; only empty ones are filled in. A folder that is "/" or holds
// the home folder is never a game folder (it would swallow every program).
void add_installed_game(std::vector<InstalledGame>& list, std::string_view name, const std::optional<fs::path>& dir,
                        const std::optional<fs::path>& exe, const fs::path& home = {});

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
