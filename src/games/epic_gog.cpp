/*
 * Reads the installation records of the Epic launcher, Legendary and Heroic and adds the games
 * that exist on disk to an InstalledScan. The parse functions turn JSON text into records without
 * touching files; the scan functions locate and read the files, check the folders and report
 * broken files through scan.skip. Legendary and GOG records share the way through add_records,
 * while Epic's manifests hold one game per file and Windows paths, so scan_epic handles them
 * itself.
 */
#include "games/epic_gog.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/folders.hpp"
#include "games/installed_internal.hpp"
#include "games/wine_paths.hpp"

namespace reelvane {
namespace {

// ordered_json: games keep the order the launcher wrote them in.
using Json = nlohmann::ordered_json;

// The first text stands for input that does not parse, the second for valid JSON of another shape.
// They become the error that scan.skip is given with the file.
const std::string kNotJson = "kein gültiges JSON";
const std::string kUnexpected = "unerwarteter Aufbau";

Result<Json> parse_json(std::string_view text) {
    // With exceptions switched off the parser returns a discarded value for broken input, so that
    // has to be tested before json is used.
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded()) return std::unexpected(kNotJson);
    return json;
}

// A missing key and a value of another type both read as empty, so callers test for empty and need
// no type checks of their own.
std::string text_of(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool is_dlc(const Json& object) {
    const auto it = object.find("is_dlc");
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Product ids are digits, Legendary's app names letters and digits: an id
// that could name another file is no id.
bool plain_id(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
    });
}

// A launcher record's folder as it exists here, and its executable inside it.
struct FoundFolder {
    fs::path dir;
    std::optional<fs::path> exe;
};
// The folder decides: without it there is no result, while an executable that can't be found
// leaves exe empty and the game still counts. dir may be none because a Windows path need not have
// a counterpart here.
std::optional<FoundFolder> found_folder(const std::optional<fs::path>& dir, std::string_view executable) {
    const auto folder = dir ? existing_folder(*dir) : std::nullopt;
    if (!folder) return std::nullopt;
    return FoundFolder{*folder, executable_inside(*folder, executable)};
}

void add_records(InstalledScan& scan, const fs::path& file, const Result<std::vector<LauncherRecord>>& records) {
    if (!records) {
        scan.skip(file, records.error());
        return;
    }
    for (const auto& r : *records) {
        const auto found = found_folder(fs::path(r.install_path), r.executable);
        if (!found) continue;
        const LauncherId id{"heroic", r.id};
        scan.add(r.name, found->dir, found->exe, std::span(&id, plain_id(r.id) ? 1 : 0));
    }
}

void scan_legendary(InstalledScan& scan, const fs::path& file) {
    if (const auto text = scan.read_text(file, kLauncherRecordCap)) add_records(scan, file, parse_legendary_installed(*text));
}

// GOG's records name no game and often no executable: both come from the
// goggame-{id}.info in the game's folder, the name else from the folder.
void scan_gog(InstalledScan& scan, const fs::path& file) {
    const auto text = scan.read_text(file, kLauncherRecordCap);
    if (!text) return;
    auto records = parse_gog_installed(*text);
    // On a parse error the block is passed over and add_records reports the file. Records left
    // unfilled here for a missing folder are dropped there too, when found_folder finds nothing.
    if (records) {
        for (auto& r : *records) {
            const auto folder = existing_folder(fs::path(r.install_path));
            // The id becomes part of a file name below, so it has to pass plain_id first; one with
            // a slash could lead out of the game's folder.
            if (!folder || !plain_id(r.id)) continue;
            const fs::path info_file = *folder / ("goggame-" + r.id + ".info");
            if (const auto info_text = scan.read_text(info_file, kManifestCap)) {
                const auto info = parse_goggame_info(*info_text);
                // A broken info file is reported but does not cost the game: the record stays, and
                // an empty name is filled from the folder. Values the launcher did record are not
                // overwritten.
                if (!info) scan.skip(info_file, info.error());
                if (info && r.name.empty()) r.name = info->name;
                if (info && r.executable.empty()) r.executable = info->primary_exe;
            }
            if (r.name.empty()) r.name = folder->filename().string();
        }
    }
    add_records(scan, file, records);
}

}  // namespace

Result<std::optional<LauncherRecord>> parse_epic_manifest(std::string_view text) {
    const auto json = parse_json(text);
    if (!json) return std::unexpected(json.error());
    if (!json->is_object()) return std::unexpected(kUnexpected);
    const auto cats = json->find("AppCategories");
    // A manifest without the "games" category is a valid file that holds no game, so the result is
    // an empty optional and not an error; scan_epic then passes on without a note.
    if (cats == json->end() || !cats->is_array() ||
        std::none_of(cats->begin(), cats->end(), [](const Json& c) { return c.is_string() && c == "games"; }))
        return std::optional<LauncherRecord>();
    LauncherRecord r{.id = {}, .name = text_of(*json, "DisplayName"), .install_path = text_of(*json, "InstallLocation"),
                     .executable = text_of(*json, "LaunchExecutable")};
    if (r.name.empty() || r.install_path.empty()) return std::optional<LauncherRecord>();
    return std::optional(std::move(r));
}

Result<std::vector<LauncherRecord>> parse_legendary_installed(std::string_view text) {
    const auto json = parse_json(text);
    if (!json) return std::unexpected(json.error());
    if (!json->is_object()) return std::unexpected(kUnexpected);
    std::vector<LauncherRecord> out;
    for (const auto& [key, entry] : json->items()) {
        if (!entry.is_object() || is_dlc(entry)) continue;
        LauncherRecord r{.id = text_of(entry, "app_name"), .name = text_of(entry, "title"),
                         .install_path = text_of(entry, "install_path"), .executable = text_of(entry, "executable")};
        // The file is an object keyed by app, so the key stands in when the entry has no app_name
        // of its own.
        if (r.id.empty()) r.id = key;
        if (!r.name.empty() && !r.install_path.empty()) out.push_back(std::move(r));
    }
    return out;
}

Result<std::vector<LauncherRecord>> parse_gog_installed(std::string_view text) {
    const auto json = parse_json(text);
    if (!json) return std::unexpected(json.error());
    // For input that is no object, list is set to end(), so a wrong top level and a missing
    // "installed" meet in the same test.
    const auto list = json->is_object() ? json->find("installed") : json->end();
    if (list == json->end() || !list->is_array()) return std::unexpected(kUnexpected);
    std::vector<LauncherRecord> out;
    for (const auto& entry : *list) {
        if (!entry.is_object() || is_dlc(entry)) continue;
        LauncherRecord r{.id = text_of(entry, "appName"), .name = text_of(entry, "title"),
                         .install_path = text_of(entry, "install_path"), .executable = text_of(entry, "executable")};
        // An empty name is let through, unlike in parse_legendary_installed, because scan_gog
        // fills it in afterwards.
        if (!r.install_path.empty()) out.push_back(std::move(r));
    }
    return out;
}

Result<GogGameInfo> parse_goggame_info(std::string_view text) {
    const auto json = parse_json(text);
    if (!json) return std::unexpected(json.error());
    if (!json->is_object()) return std::unexpected(kUnexpected);
    GogGameInfo info{.name = text_of(*json, "name"), .primary_exe = {}};
    if (const auto tasks = json->find("playTasks"); tasks != json->end() && tasks->is_array())
        for (const auto& task : *tasks) {
            const auto primary = task.is_object() ? task.find("isPrimary") : task.end();
            // The first task whose isPrimary is a real true decides; the text "true" does not
            // count. Without such a task primary_exe stays empty.
            if (primary == task.end() || !primary->is_boolean() || !primary->get<bool>()) continue;
            info.primary_exe = text_of(task, "path");
            break;
        }
    return info;
}

void scan_epic(InstalledScan& scan) {
    // With an empty prefix the path below would be relative and point into the current working
    // directory.
    if (scan.roots().wine_prefix.empty()) return;
    const fs::path manifests = scan.roots().wine_prefix / "drive_c/ProgramData/Epic/EpicGamesLauncher/Data/Manifests";
    for (const auto& entry : list_folder(manifests)) {
        const auto text = scan.read_text(entry.path(), kManifestCap);
        if (!text) continue;
        const auto record = parse_epic_manifest(*text);
        if (!record) scan.skip(entry.path(), record.error());
        // Covers both the error just reported and a manifest that holds no game.
        if (!record || !*record) continue;
        const auto found = found_folder(windows_path_to_unix((*record)->install_path, scan.roots().wine_prefix),
                                        (*record)->executable);
        if (found) scan.add((*record)->name, found->dir, found->exe);
    }
}

void scan_heroic(InstalledScan& scan) {
    const LauncherRoots& roots = scan.roots();
    std::vector<fs::path> heroic;
    if (!roots.config_home.empty()) {
        // Legendary's own file outside Heroic goes through add_records as well, so its games also
        // carry "heroic" ids. An empty config_home is left out for the same reason as the prefix
        // in scan_epic.
        scan_legendary(scan, roots.config_home / "legendary/installed.json");
        heroic.push_back(roots.config_home / "heroic");
    }
    // The Flatpak keeps its configuration in its own folder under the home directory, so both
    // places are scanned and a user with either installation is covered.
    if (!roots.home.empty()) heroic.push_back(roots.home / ".var/app/com.heroicgameslauncher.hgl/config/heroic");
    for (const auto& config : heroic) {
        scan_legendary(scan, config / "legendaryConfig/legendary/installed.json");
        scan_gog(scan, config / "gog_store/installed.json");
    }
}

}  // namespace reelvane
