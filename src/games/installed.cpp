/*
 * Gathers the games named by launchers, desktop entries and a few known folders into one list with
 * one entry per game id. launcher_roots finds the base folders, and scan_installed_games_in runs
 * the sources over one InstalledScan, which merges repeated finds and remembers launcher ids. A
 * launcher file that cannot be used is logged and skipped, so it does not end the scan. The
 * finished list sits in a process-wide cache behind a mutex, from which all_games and
 * installed_game_exes draw.
 */
#include "games/installed.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "platform/regular_file.hpp"
#include "base/env.hpp"
#include "base/folders.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "games/catalogue.hpp"
#include "games/installed_internal.hpp"

namespace reelvane {
namespace {

bool folder_exists(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The link itself is looked at, so a dangling link counts as present, and so does any kind of
// file.
bool entry_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

// Lower case matches the lowered executable paths it is compared with. The single closing slash
// makes a prefix test respect folder borders: "/games/doom/" does not match "/games/doom
// 2/run.exe".
std::string folder_text(const fs::path& dir) {
    std::string text = dir.string();
    while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    return to_lower(text) + "/";
}

void scan_roblox(InstalledScan& scan) {
    const fs::path versions = wine_local_app_data(scan.roots()) / "Roblox" / "Versions";
    if (!folder_exists(versions)) return;
    std::optional<fs::path> best;
    std::optional<fs::file_time_type> best_time;
    // Several version folders can lie side by side; the most recently written player is taken.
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
    // The Versions folder alone is enough to list the game. Without a player file the bare name
    // stands in; having no absolute path, it is left out by installed_game_exes.
    scan.add("Roblox", std::nullopt, best ? *best : fs::path("robloxplayerbeta.exe"));
}

void scan_minecraft(InstalledScan& scan) {
    // No folder or executable is passed on, so this entry by itself matches no running program in
    // installed_game_of_exe.
    if (folder_exists(scan.roots().home / ".minecraft")) scan.add("Minecraft", std::nullopt, std::nullopt);
}

void scan_riot(InstalledScan& scan) {
    const fs::path metadata = scan.roots().wine_prefix / "drive_c/ProgramData/Riot Games/Metadata";
    // The presence of the entry is the evidence; its contents are not read.
    for (const auto& [file, name] : {std::pair{"league_of_legends.live", "League of Legends"},
                                     std::pair{"valorant.live", "Valorant"}})
        if (entry_exists(metadata / file)) scan.add(name, std::nullopt, std::nullopt);
}

std::string login_name() {
    // getpwuid_r: several threads scan at once (detection, icons, the window).
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, leaving found null, so both are
    // tested. $USER comes next, and "steamuser" is the last resort.
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && pw.pw_name && *pw.pw_name)
        return pw.pw_name;
    if (auto user = env_text("USER"); user && !user->empty()) return *user;
    return "steamuser";
}

// The absolute folders of a colon-separated list such as $PATH; relative
// ones are skipped (they would depend on the current folder).
std::vector<fs::path> absolute_folders(std::string_view list) {
    std::vector<fs::path> out;
    // The last item ends at the list's size, and adding 1 then ends the loop. "/a:b::/c" gives /a
    // and /c; an empty list gives nothing.
    for (std::size_t pos = 0; pos <= list.size();) {
        std::size_t end = list.find(':', pos);
        if (end == std::string_view::npos) end = list.size();
        const std::string_view item = list.substr(pos, end - pos);
        if (!item.empty() && item.front() == '/') out.emplace_back(item);
        pos = end + 1;
    }
    return out;
}

// A relative value is treated like an unset one, because its meaning would depend on the current
// folder.
fs::path env_folder_or(const char* name, const fs::path& fallback) {
    const auto value = env_text(name);
    return value && !value->empty() && value->front() == '/' ? fs::path(*value) : fallback;
}

InstalledGameCache& installed_cache() {
    // Threads may still be scanning while the process exits; an object that is never destroyed
    // stays valid for them. The language makes the first creation thread-safe.
    static auto* cache = new InstalledGameCache;  // never destroyed
    return *cache;
}

}  // namespace

std::string skipped_file_line(const fs::path& file, std::string_view reason) {
    // File names on Linux may hold any bytes, so the name is turned into valid UTF-8 before it
    // enters the line.
    return fmt::format("Spielesuche: {} übersprungen: {}", to_valid_utf8(file.string()), reason);
}

void InstalledScan::skip(const fs::path& file, std::string_view reason) const {
    if (log_) log_(skipped_file_line(file, reason));
}

bool InstalledScan::usable_file(const fs::path& file, std::size_t cap) const {
    // Links are normal in launcher folders; a FIFO or a device is never
    // waited on (the check opens without blocking).
    auto opened = platform::open_regular_file(file, {.max_bytes = cap, .links = platform::Links::follow});
    if (opened) return true;
    // A missing file is the normal case for a launcher that is not installed and is passed over
    // silently; other failures are logged.
    if (!opened.error().missing()) skip(file, opened.error().text);
    return false;
}

std::optional<std::string> InstalledScan::read_text(const fs::path& file, std::size_t cap) const {
    auto text = platform::read_regular_file(file, {.max_bytes = cap, .links = platform::Links::follow});
    if (!text) {
        if (!text.error().missing()) skip(file, text.error().text);
        return std::nullopt;
    }
    // Callers thus never receive text with broken UTF-8: the whole file is dropped with a log
    // line, not repaired.
    if (!is_valid_utf8(*text)) {
        skip(file, "kein gültiges UTF-8");
        return std::nullopt;
    }
    return std::move(*text);
}

void InstalledScan::add(std::string_view name, const std::optional<fs::path>& dir, const std::optional<fs::path>& exe,
                        std::span<const LauncherId> ids) {
    const InstalledGame* game = add_installed_game(games_, name, dir, exe, roots_.home);
    if (!game) return;
    // The game's id is stored and not the pointer, because later additions can move the list's
    // elements.
    for (const auto& id : ids) known_.push_back({id, game->info.id});
}

// Goes from launcher id to game id to list entry. The pointer is valid until the next add, which
// may reallocate the list.
InstalledGame* InstalledScan::find(const LauncherId& id) {
    for (const auto& k : known_) {
        if (k.id != id) continue;
        for (auto& g : games_)
            if (g.info.id == k.game_id) return &g;
    }
    return nullptr;
}

std::vector<fs::directory_entry> list_folder(const fs::path& dir) {
    std::vector<fs::directory_entry> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    // An unreadable folder gives an empty list; an error on the way gives the entries read up to
    // then.
    for (; !ec && it != end; it.increment(ec)) out.push_back(*it);
    return out;
}

std::optional<fs::path> existing_folder(const fs::path& dir) {
    std::error_code ec;
    if (dir.empty() || !dir.is_absolute() || !fs::is_directory(dir, ec)) return std::nullopt;
    // Resolves links and dots, so the same folder reached by different ways yields the same path.
    fs::path canonical = fs::canonical(dir, ec);
    if (ec) return std::nullopt;
    return canonical;
}

std::optional<fs::path> executable_inside(const fs::path& folder, std::string_view relative) {
    std::string rel(relative);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    // A zero byte would cut the path short at the system call, so the file opened would not be the
    // one checked.
    if (rel.empty() || rel.find('\0') != std::string::npos) return std::nullopt;
    // An absolute path counts too, as long as it lies in the folder.
    const fs::path joined = (rel.front() == '/' ? fs::path(rel) : folder / rel).lexically_normal();
    // For folder /g/Doom, "bin\doom.exe" becomes /g/Doom/bin/doom.exe, while "../x.exe" becomes
    // /g/x.exe and is refused, as is a path naming the folder itself. The comparison is textual;
    // the file need not exist.
    if (joined == folder.lexically_normal() || !is_below(joined, folder)) return std::nullopt;
    return joined;
}

std::optional<LauncherRoots> launcher_roots() {
    const auto home = home_dir();
    // The home folder is the one thing required, as the other defaults are built on it.
    if (!home) return std::nullopt;
    LauncherRoots roots;
    roots.home = *home;
    const auto data = local_app_data_dir();
    roots.data_home = data ? *data : *home / ".local/share";
    const auto config = roaming_app_data_dir();
    roots.config_home = config ? *config : *home / ".config";
    roots.wine_prefix = env_folder_or("WINEPREFIX", *home / ".wine");
    roots.wine_user = login_name();
    const auto data_dirs = env_text("XDG_DATA_DIRS");
    // An empty variable counts as unset, as the XDG rules ask.
    roots.data_dirs = absolute_folders(data_dirs && !data_dirs->empty() ? *data_dirs : "/usr/local/share/:/usr/share/");
    // Flatpak's exports are usually in $XDG_DATA_DIRS already; the scan
    // reads a folder once however often it is named.
    roots.data_dirs.push_back(env_folder_or("FLATPAK_USER_DIR", roots.data_home / "flatpak") / "exports/share");
    roots.data_dirs.push_back(env_folder_or("FLATPAK_SYSTEM_DIR", "/var/lib/flatpak") / "exports/share");
    roots.program_dirs = absolute_folders(env_text("PATH").value_or("/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games"));
    return roots;
}

fs::path wine_local_app_data(const LauncherRoots& roots) {
    const fs::path users = roots.wine_prefix / "drive_c/users";
    // Proton prefixes always use "steamuser", plain Wine the login name.
    for (const auto& user : {roots.wine_user, std::string("steamuser")})
        if (!user.empty() && folder_exists(users / user)) return users / user / "AppData/Local";
    // With neither folder present a path is returned all the same; the caller checks that it
    // exists, as scan_roblox does.
    return users / roots.wine_user / "AppData/Local";
}

const InstalledGame* add_installed_game(std::vector<InstalledGame>& list, std::string_view name,
                                        const std::optional<fs::path>& dir, const std::optional<fs::path>& exe,
                                        const fs::path& home) {
    if (trim_white_space(name).empty() || is_blocked_game_folder(name)) return nullptr;
    const std::string exe_lower = exe ? to_lower(exe->string()) : std::string();
    // The built-in catalogue is asked first, so a game it knows gets the same id whichever
    // launcher reports it.
    const GameInfo info = folder_to_builtin_game(name, exe_lower).value_or(generic_game_info(name));
    std::string dir_text;
    if (dir && dir->is_absolute()) {
        const fs::path d = dir->lexically_normal();
        // The root, or a folder such as /home that contains the home folder, would claim unrelated
        // programs as this game. The game is still listed, but without a folder.
        const bool swallows_everything = d == d.root_path() || (!home.empty() && is_below(home, d));
        if (!swallows_everything) dir_text = folder_text(d);
    }
    for (auto& game : list) {
        if (game.info.id != info.id) continue;
        // The first source to name a folder or an executable wins; later ones fill what is empty.
        // exe and exe_path are set together so that they describe the same file.
        if (game.dir.empty()) game.dir = dir_text;
        if (game.exe.empty()) {
            game.exe = exe_lower;
            game.exe_path = exe ? exe->string() : std::string();
        }
        return &game;
    }
    // The lowered path is for comparing, the one in its original case for opening the file. The
    // returned pointer holds until the list grows again.
    list.push_back(InstalledGame{dir_text, exe_lower, info, exe ? exe->string() : std::string()});
    return &list.back();
}

const InstalledGame* installed_game_of_exe(std::span<const InstalledGame> installed, std::string_view exe_lower) {
    // An exact executable match goes before any folder match, wherever it stands in the list.
    for (const auto& g : installed)
        if (!g.exe.empty() && g.exe == exe_lower) return &g;
    const InstalledGame* best = nullptr;
    for (const auto& g : installed) {
        if (g.dir.empty() || !exe_lower.starts_with(g.dir)) continue;
        // The longest folder wins, so a game installed inside another's folder is found: for
        // /g/a/b/run.exe, "/g/a/b/" beats "/g/a/". Between equal folders the later entry wins.
        if (!best || g.dir.size() >= best->dir.size()) best = &g;
    }
    return best;
}

std::vector<InstalledGame> scan_installed_games_in(const LauncherRoots& roots, const ScanLog& log) {
    InstalledScan scan(roots, log);
    // The order matters: when two sources report the same game, the earlier one's folder and
    // executable are kept.
    scan_steam(scan);
    scan_epic(scan);    // the Epic launcher in the Wine prefix
    scan_heroic(scan);  // Epic and GOG games through Legendary and Heroic
    scan_lutris(scan);
    scan_desktop_games(scan);  // the system's game list
    scan_roblox(scan);
    scan_minecraft(scan);
    scan_riot(scan);
    return std::move(scan.games());
}

std::vector<InstalledGame> InstalledGameCache::get(const std::function<Clock::time_point()>& now,
                                                   const std::function<std::vector<InstalledGame>()>& scan) {
    // Held during the scan as well, so callers arriving meanwhile wait and share its result
    // instead of each reading the disk.
    std::lock_guard lock(mutex_);
    if (cached_ && now() - cached_->first < kMaxAge) return cached_->second;
    auto list = scan();
    // The time is taken after the scan, so a slow scan does not use up the list's age.
    cached_.emplace(now(), list);
    return list;
}

std::vector<InstalledGame> scan_installed_games() {
    return installed_cache().get([] { return InstalledGameCache::Clock::now(); }, [] {
        const auto roots = launcher_roots();
        // Without a home folder the list is empty, and this empty list is cached like any other.
        return roots ? scan_installed_games_in(*roots, [](std::string_view line) { log_line(line); })
                     : std::vector<InstalledGame>{};
    });
}

std::vector<GameInfo> all_games() {
    std::vector<GameInfo> games;
    for (const auto& row : BUILTIN_GAMES) games.push_back(row.info);
    // Built-in games are already in the list, so for an id found in both the catalogue's entry is
    // kept.
    for (const auto& game : scan_installed_games())
        if (std::none_of(games.begin(), games.end(), [&](const GameInfo& g) { return g.id == game.info.id; }))
            games.push_back(game.info);
    return games;
}

std::vector<std::pair<std::string, std::string>> installed_game_exes() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& game : scan_installed_games()) {
        std::error_code ec;
        // Bare names and paths that no longer lead to a file are left out, so each path returned
        // was an existing file when checked.
        if (!game.exe_path.empty() && game.exe_path.front() == '/' && fs::is_regular_file(game.exe_path, ec))
            out.emplace_back(game.info.id, game.exe_path);
    }
    return out;
}

}  // namespace reelvane
