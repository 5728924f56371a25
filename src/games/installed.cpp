#include "games/installed.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "base/env.hpp"
#include "base/folders.hpp"
#include "base/text.hpp"
#include "games/catalogue.hpp"
#include "games/wine_paths.hpp"

namespace reelvane {
namespace {

// Launcher files are small; anything larger is not one of them.
constexpr std::size_t kLauncherFileCap = 1 << 20;

std::optional<std::string> read_launcher_text(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;  // never block on a FIFO
    auto text = read_file_capped(path, kLauncherFileCap);
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    return std::move(*text);
}

bool folder_exists(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool entry_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return low(x) == low(y);
           });
}

std::string folder_text(const fs::path& dir) {
    std::string text = dir.string();
    while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    return to_lower(text) + "/";
}

// Directory entries in listing order; an unreadable folder gives none.
std::vector<fs::directory_entry> list_folder(const fs::path& dir) {
    std::vector<fs::directory_entry> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) out.push_back(*it);
    return out;
}

// Steam's root folder: the classic link, the XDG data folder, the Flatpak one.
std::optional<fs::path> steam_root(const LauncherRoots& roots) {
    for (const fs::path& p : {roots.home / ".steam/steam", roots.data_home / "Steam",
                              roots.home / ".var/app/com.valvesoftware.Steam/.local/share/Steam"})
        if (folder_exists(p)) return p;
    return std::nullopt;
}

// An appmanifest's "installdir" names one folder inside steamapps/common;
// anything that climbs out of it is ignored.
std::optional<fs::path> steam_install_folder(const fs::path& library, std::string_view installdir) {
    if (installdir.empty() || installdir == "." || installdir == ".." ||
        installdir.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return std::nullopt;
    std::error_code ec;
    const fs::path common = fs::canonical(library / "steamapps" / "common", ec);
    if (ec) return std::nullopt;
    const fs::path folder = fs::canonical(common / std::string(installdir), ec);
    if (ec || folder == common || !fs::is_directory(folder, ec) || !is_below(folder, common)) return std::nullopt;
    return folder;
}

void scan_steam(std::vector<InstalledGame>& list, const LauncherRoots& roots) {
    const auto steam = steam_root(roots);
    if (!steam) return;
    std::vector<fs::path> libraries{*steam};
    std::vector<std::string> seen;
    auto key_of = [](const fs::path& p) {
        std::error_code ec;
        const fs::path c = fs::canonical(p, ec);
        return (ec ? p : c).string();
    };
    seen.push_back(key_of(*steam));
    if (auto vdf = read_launcher_text(*steam / "steamapps" / "libraryfolders.vdf")) {
        for (const auto& path : vdf_values(*vdf, "path")) {
            if (path.empty() || path.front() != '/') continue;
            const std::string key = key_of(path);
            if (std::any_of(seen.begin(), seen.end(), [&](const std::string& s) { return ascii_iequal(s, key); }))
                continue;
            seen.push_back(key);
            libraries.emplace_back(path);
        }
    }
    for (const auto& library : libraries) {
        for (const auto& entry : list_folder(library / "steamapps")) {
            const std::string file = entry.path().filename().string();
            if (!file.starts_with("appmanifest_") || !file.ends_with(".acf")) continue;
            const auto text = read_launcher_text(entry.path());
            if (!text) continue;
            const auto names = vdf_values(*text, "name");
            const auto dirs = vdf_values(*text, "installdir");
            if (names.empty() || dirs.empty()) continue;
            if (auto folder = steam_install_folder(library, dirs.front()))
                add_installed_game(list, names.front(), *folder, std::nullopt, roots.home);
        }
    }
}

std::string backslashes_to_slashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

void scan_epic(std::vector<InstalledGame>& list, const LauncherRoots& roots) {
    const fs::path manifests = roots.wine_prefix / "drive_c/ProgramData/Epic/EpicGamesLauncher/Data/Manifests";
    for (const auto& entry : list_folder(manifests)) {
        const auto text = read_launcher_text(entry.path());
        if (!text) continue;
        const auto json = nlohmann::json::parse(*text, nullptr, false);
        if (!json.is_object()) continue;
        const auto cats = json.find("AppCategories");
        if (cats == json.end() || !cats->is_array() ||
            std::none_of(cats->begin(), cats->end(), [](const auto& c) { return c.is_string() && c == "games"; }))
            continue;
        const auto name = json.find("DisplayName");
        const auto location = json.find("InstallLocation");
        if (name == json.end() || !name->is_string() || location == json.end() || !location->is_string()) continue;
        const auto dir = windows_path_to_unix(location->get<std::string>(), roots.wine_prefix);
        if (!dir || !folder_exists(*dir)) continue;
        std::optional<fs::path> exe;
        if (const auto launch = json.find("LaunchExecutable"); launch != json.end() && launch->is_string()) {
            const fs::path joined = (*dir / backslashes_to_slashes(launch->get<std::string>())).lexically_normal();
            // The manifest's executable must stay inside the game's folder.
            if (is_below(joined, *dir) && joined != *dir) exe = joined;
        }
        add_installed_game(list, name->get<std::string>(), *dir, exe, roots.home);
    }
}

void scan_roblox(std::vector<InstalledGame>& list, const LauncherRoots& roots) {
    const fs::path versions = wine_local_app_data(roots) / "Roblox" / "Versions";
    if (!folder_exists(versions)) return;
    std::optional<fs::path> best;
    std::optional<fs::file_time_type> best_time;
    for (const auto& entry : list_folder(versions)) {
        const fs::path player = entry.path() / "RobloxPlayerBeta.exe";
        std::error_code ec;
        if (!fs::is_regular_file(player, ec)) continue;
        const auto time = fs::last_write_time(player, ec);
        const std::optional<fs::file_time_type> t = ec ? std::nullopt : std::optional(time);
        // An unreadable time ranks below all others; ties go to the later entry.
        if (!best || (t && (!best_time || *t >= *best_time)) || (!t && !best_time)) {
            best = player;
            best_time = t;
        }
    }
    add_installed_game(list, "Roblox", std::nullopt, best ? *best : fs::path("robloxplayerbeta.exe"), roots.home);
}

void scan_minecraft(std::vector<InstalledGame>& list, const LauncherRoots& roots) {
    if (folder_exists(roots.home / ".minecraft")) add_installed_game(list, "Minecraft", std::nullopt, std::nullopt);
}

void scan_riot(std::vector<InstalledGame>& list, const LauncherRoots& roots) {
    const fs::path metadata = roots.wine_prefix / "drive_c/ProgramData/Riot Games/Metadata";
    for (const auto& [file, name] : {std::pair{"league_of_legends.live", "League of Legends"},
                                     std::pair{"valorant.live", "Valorant"}})
        if (entry_exists(metadata / file)) add_installed_game(list, name, std::nullopt, std::nullopt);
}

std::string login_name() {
    // getpwuid_r: several threads scan at once (detection, icons, the window).
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && pw.pw_name && *pw.pw_name)
        return pw.pw_name;
    if (auto user = env_text("USER"); user && !user->empty()) return *user;
    return "steamuser";
}

InstalledGameCache& installed_cache() {
    static auto* cache = new InstalledGameCache;  // never destroyed
    return *cache;
}

}  // namespace

std::optional<LauncherRoots> launcher_roots() {
    const auto home = home_dir();
    if (!home) return std::nullopt;
    LauncherRoots roots;
    roots.home = *home;
    const auto data = local_app_data_dir();
    roots.data_home = data ? *data : *home / ".local/share";
    const auto prefix = env_text("WINEPREFIX");
    roots.wine_prefix = prefix && !prefix->empty() && prefix->front() == '/' ? fs::path(*prefix) : *home / ".wine";
    roots.wine_user = login_name();
    return roots;
}

fs::path wine_local_app_data(const LauncherRoots& roots) {
    const fs::path users = roots.wine_prefix / "drive_c/users";
    // Proton prefixes always use "steamuser", plain Wine the login name.
    for (const auto& user : {roots.wine_user, std::string("steamuser")})
        if (!user.empty() && folder_exists(users / user)) return users / user / "AppData/Local";
    return users / roots.wine_user / "AppData/Local";
}

std::vector<std::string> vdf_values(std::string_view text, std::string_view key) {
    std::vector<std::string> values;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        const std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        std::string_view pieces[4];
        std::size_t count = 0, start = 0;
        while (count < 4) {
            const std::size_t quote = line.find('"', start);
            pieces[count++] = line.substr(start, quote == std::string_view::npos ? std::string_view::npos : quote - start);
            if (quote == std::string_view::npos) break;
            start = quote + 1;
        }
        if (count < 4 || !ascii_iequal(pieces[1], key)) continue;
        std::string value;
        const std::string_view raw = pieces[3];
        for (std::size_t i = 0; i < raw.size(); ++i) {
            value += raw[i];
            if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\\') ++i;
        }
        values.push_back(std::move(value));
    }
    return values;
}

void add_installed_game(std::vector<InstalledGame>& list, std::string_view name, const std::optional<fs::path>& dir,
                        const std::optional<fs::path>& exe, const fs::path& home) {
    if (trim_white_space(name).empty() || is_blocked_game_folder(name)) return;
    const std::string exe_lower = exe ? to_lower(exe->string()) : std::string();
    const GameInfo info = folder_to_builtin_game(name, exe_lower).value_or(generic_game_info(name));
    std::string dir_text;
    if (dir && dir->is_absolute()) {
        const fs::path d = dir->lexically_normal();
        const bool swallows_everything = d == d.root_path() || (!home.empty() && is_below(home, d));
        if (!swallows_everything) dir_text = folder_text(d);
    }
    for (auto& game : list) {
        if (game.info.id != info.id) continue;
        if (game.dir.empty()) game.dir = dir_text;
        if (game.exe.empty()) {
            game.exe = exe_lower;
            game.exe_path = exe ? exe->string() : std::string();
        }
        return;
    }
    list.push_back(InstalledGame{dir_text, exe_lower, info, exe ? exe->string() : std::string()});
}

std::vector<InstalledGame> scan_installed_games_in(const LauncherRoots& roots) {
    std::vector<InstalledGame> list;
    scan_steam(list, roots);
    scan_epic(list, roots);
    // The Windows game list has no Linux counterpart.
    scan_roblox(list, roots);
    scan_minecraft(list, roots);
    scan_riot(list, roots);
    return list;
}

std::vector<InstalledGame> InstalledGameCache::get(const std::function<Clock::time_point()>& now,
                                                   const std::function<std::vector<InstalledGame>()>& scan) {
    std::lock_guard lock(mutex_);
    if (cached_ && now() - cached_->first < kMaxAge) return cached_->second;
    auto list = scan();
    cached_.emplace(now(), list);
    return list;
}

std::vector<InstalledGame> scan_installed_games() {
    return installed_cache().get([] { return InstalledGameCache::Clock::now(); }, [] {
        const auto roots = launcher_roots();
        return roots ? scan_installed_games_in(*roots) : std::vector<InstalledGame>{};
    });
}

std::vector<GameInfo> all_games() {
    std::vector<GameInfo> games;
    for (const auto& row : BUILTIN_GAMES) games.push_back(row.info);
    for (const auto& game : scan_installed_games())
        if (std::none_of(games.begin(), games.end(), [&](const GameInfo& g) { return g.id == game.info.id; }))
            games.push_back(game.info);
    return games;
}

std::vector<std::pair<std::string, std::string>> installed_game_exes() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& game : scan_installed_games()) {
        std::error_code ec;
        if (!game.exe_path.empty() && game.exe_path.front() == '/' && fs::is_regular_file(game.exe_path, ec))
            out.emplace_back(game.info.id, game.exe_path);
    }
    return out;
}

}  // namespace reelvane
