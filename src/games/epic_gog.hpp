#pragma once
// The records of the Epic and GOG launchers, read from their bytes: the Epic
// launcher's manifests, Legendary's installed.json (also Heroic's copy of
// Legendary) and Heroic's GOG installed.json with the goggame-{id}.info
// file that GOG puts in each game folder.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"

namespace reelvane {

// One installed game as a launcher records it; paths as written.
struct LauncherRecord {
    std::string id;            // the launcher's id (Legendary's app name, GOG's product id)
    std::string name;          // empty when the record has none
    std::string install_path;
    std::string executable;    // relative to install_path; empty when none is given
    friend bool operator==(const LauncherRecord&, const LauncherRecord&) = default;
};

// The games of an Epic launcher manifest: none when it is no game (its
// AppCategories lack "games") or lacks its name or folder. Not JSON, or
// JSON that is no object, is an error.
Result<std::optional<LauncherRecord>> parse_epic_manifest(std::string_view json);

// Legendary's installed.json: an object of app name → record. Add-ons
// ("is_dlc") share their game's folder and are no game of their own.
// Entries without a title or folder are left out.
Result<std::vector<LauncherRecord>> parse_legendary_installed(std::string_view json);

// Heroic's gog_store/installed.json: {"installed": [records]}; add-ons left out.
Result<std::vector<LauncherRecord>> parse_gog_installed(std::string_view json);

// goggame-{id}.info: the game's name and the path of its primary play task.
struct GogGameInfo {
    std::string name;
    std::string primary_exe;
};
Result<GogGameInfo> parse_goggame_info(std::string_view json);

}  // namespace reelvane
