/*
 * Turns the desktop's application entries into games of an InstalledScan. scan_desktop_games walks
 * the application folders in order of precedence, parses the entries whose id is new and hands
 * their keys to desktop_game, which drops what is no game and otherwise yields a launcher link, a
 * program or just a name. add_desktop_game then compares that result with the games the scan
 * already holds, so launcher scans have to run before this one for their games to be found.
 */
#include "games/desktop_games.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "base/folders.hpp"
#include "base/text.hpp"
#include "games/catalogue.hpp"

namespace reelvane {
namespace {

// Changes A to Z alone, so the result has the same length and offsets as the input. launcher_link
// counts on this: it matches in the lowered copy but cuts from the original.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// "%41" → "A"; a broken escape stays as written.
std::string percent_decoded(std::string_view s) {
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the text. For "%41", i + 2 is 2 and below the size 3, giving
        // 4 * 16 + 1 = 65, "A"; for "%4" the test fails and the percent sign is copied.
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::optional<LauncherId> link_id(std::string launcher, std::string id) {
    if (id.empty()) return std::nullopt;
    return LauncherId{std::move(launcher), std::move(id)};
}

// "570/x" gives "570", while "x" gives an empty text, which link_id turns into no link.
std::string leading_digits(std::string_view s) {
    const auto end = std::find_if(s.begin(), s.end(), [](char c) { return c < '0' || c > '9'; });
    return std::string(s.begin(), end);
}

// The value of one key of a URL query ("a=1&b=2").
std::string query_value(std::string_view query, std::string_view key) {
    for (std::size_t pos = 0; pos <= query.size();) {
        std::size_t end = query.find('&', pos);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view pair = query.substr(pos, end - pos);
        // The "=" right after the key keeps "appNameX=1" from matching "appName". The first
        // matching pair wins, and the caller can't tell an empty value from a missing key.
        if (pair.size() > key.size() && pair.starts_with(key) && pair[key.size()] == '=')
            return percent_decoded(pair.substr(key.size() + 1));
        pos = end + 1;
    }
    return {};
}

std::optional<LauncherId> heroic_link(std::string_view rest) {
    // "launch/{runner}/{app}", "launch/{app}" or "launch?appName={app}&runner={runner}"
    if (!rest.starts_with("launch")) return std::nullopt;
    rest.remove_prefix(6);
    const auto q = rest.find('?');
    if (q != std::string_view::npos) {
        // Without a usable appName the query is cut off and the path form gets its turn, so
        // "launch/gog/123?x=1" still yields "123".
        if (auto id = query_value(rest.substr(q + 1), "appName"); !id.empty()) return link_id("heroic", id);
        rest = rest.substr(0, q);
    }
    if (!rest.starts_with("/")) return std::nullopt;
    return link_id("heroic", percent_decoded(path_file_name(rest)));
}

bool is_launcher_program(std::string_view file) {
    return file == "steam" || file == "heroic" || file == "lutris" || file == "legendary";
}
bool is_launcher_flatpak(std::string_view app_id) {
    return app_id == "com.valvesoftware.Steam" || app_id == "com.heroicgameslauncher.hgl" || app_id == "net.lutris.Lutris";
}
// Programs that run another program named in their arguments: what runs as
// the game is not the program itself.
bool is_runner_program(std::string_view file) {
    static constexpr std::string_view kRunners[] = {"sh",   "bash",  "dash",   "zsh",      "perl",
                                                    "mono", "wine",  "wine64", "xdg-open", "gio"};
    return std::find(std::begin(kRunners), std::end(kRunners), file) != std::end(kRunners) || file.starts_with("python");
}

// Compares whole items, with case: "Game" is found in "Game;Action;" but not in "GameTool;".
bool has_category(std::string_view list, std::string_view wanted) {
    for (std::size_t pos = 0; pos <= list.size();) {
        std::size_t end = list.find(';', pos);
        if (end == std::string_view::npos) end = list.size();
        if (list.substr(pos, end - pos) == wanted) return true;
        pos = end + 1;
    }
    return false;
}

// env's own options and NAME=VALUE assignments before the program.
std::size_t skip_env(const std::vector<std::string>& argv, std::size_t i) {
    while (i < argv.size()) {
        const std::string& a = argv[i];
        // These options take the next argument as their value. If that is missing, i ends up
        // beyond argv.size(), so the caller has to test with >= and not with ==.
        if (a == "-u" || a == "--unset" || a == "-C" || a == "--chdir") {
            i += 2;
        } else if (a.starts_with("-") || (a.find('=') != std::string::npos && a.find('/') > a.find('='))) {
            // A word is an assignment when its first "=" comes before any "/": "A=/x" is skipped,
            // "/opt/a=b/run" is the program. Without a slash find gives npos, the largest value,
            // so "LANG=C" is skipped too.
            ++i;
        } else {
            break;
        }
    }
    return i;
}

// Folders that hold many programs: never one game's folder.
bool is_shared_program_folder(const fs::path& dir, const std::vector<fs::path>& program_dirs) {
    static const char* const kShared[] = {"/usr", "/usr/bin", "/usr/sbin", "/usr/games", "/usr/lib", "/usr/libexec",
                                          "/usr/local", "/usr/local/bin", "/usr/local/games", "/usr/share",
                                          "/opt", "/bin", "/sbin", "/snap/bin"};
    auto same = [&](const fs::path& other) {
        std::error_code ec;
        // Compares the folders themselves and not their spelling, so /bin as a link to /usr/bin is
        // recognised. On an error, such as a folder that does not exist, the result is false.
        return fs::equivalent(dir, other, ec);
    };
    return std::any_of(std::begin(kShared), std::end(kShared), [&](const char* s) { return same(s); }) ||
           std::any_of(program_dirs.begin(), program_dirs.end(), same);
}

bool is_executable_file(const fs::path& p) {
    std::error_code ec;
    const auto st = fs::status(p, ec);
    return !ec && fs::is_regular_file(st) &&
           (st.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none;
}

// A program of an Exec line as the file that runs: an absolute path as it
// is, a bare name through $PATH; canonical, so it compares with /proc's.
std::optional<fs::path> resolve_program(const std::string& program, const std::vector<fs::path>& program_dirs) {
    std::optional<fs::path> found;
    if (program.find('/') != std::string::npos) {
        // A relative path with a slash, such as "bin/game", resolves to nothing, because the
        // entry's work_dir is not passed in here.
        if (program.front() == '/' && is_executable_file(program)) found = fs::path(program);
    } else {
        for (const auto& dir : program_dirs)
            if (is_executable_file(dir / program)) {
                found = dir / program;
                break;
            }
    }
    if (!found) return std::nullopt;
    std::error_code ec;
    fs::path canonical = fs::canonical(*found, ec);
    return ec ? std::nullopt : std::optional(canonical);
}

struct EntryFile {
    std::string id;  // the desktop file id: the path below the folder, "/" as "-"
    fs::path path;
};

// The ".desktop" files of one applications folder and its sub-folders
// (without following folder links), by id; bounded in depth and number.
std::vector<EntryFile> entry_files(const fs::path& folder) {
    constexpr int kMaxDepth = 3;
    constexpr std::size_t kMaxFiles = 10000;
    std::vector<EntryFile> out;
    std::vector<std::pair<fs::path, std::string>> pending{{folder, ""}};
    // Goes down level by level, from the folder itself at depth 0 to depth 3. Each level extends
    // the prefix, so "kde/sub/a.desktop" gets the id "kde-sub-a.desktop".
    for (int depth = 0; depth <= kMaxDepth && !pending.empty(); ++depth) {
        std::vector<std::pair<fs::path, std::string>> next;
        for (const auto& [dir, prefix] : pending)
            for (const auto& entry : list_folder(dir)) {
                if (out.size() >= kMaxFiles) break;
                const std::string name = entry.path().filename().string();
                std::error_code ec;
                if (name.ends_with(".desktop")) out.push_back({prefix + name, entry.path()});
                else if (entry.is_directory(ec) && !entry.is_symlink(ec)) next.emplace_back(entry.path(), prefix + name + "-");
            }
        pending = std::move(next);
    }
    std::sort(out.begin(), out.end(), [](const EntryFile& a, const EntryFile& b) { return a.id < b.id; });
    return out;
}

// The order is the precedence: scan_desktop_games lets earlier folders hide ids of later ones, so
// data_home must stay ahead of data_dirs. A folder named twice keeps its first place.
std::vector<fs::path> application_folders(const LauncherRoots& roots) {
    std::vector<fs::path> out;
    auto add = [&](const fs::path& base) {
        if (base.empty()) return;
        const auto folder = existing_folder(base / "applications");
        if (folder && std::find(out.begin(), out.end(), *folder) == out.end()) out.push_back(*folder);
    };
    add(roots.data_home);
    for (const auto& dir : roots.data_dirs) add(dir);
    return out;
}

void add_desktop_game(InstalledScan& scan, const DesktopGame& game) {
    if (game.link) {
        // The launcher's own record already placed it: no second entry.
        if (!scan.find(*game.link)) scan.add(game.name, std::nullopt, std::nullopt);
        return;
    }
    if (game.program.empty()) {
        scan.add(game.name, std::nullopt, std::nullopt);
        return;
    }
    const LauncherRoots& roots = scan.roots();
    const auto exe = resolve_program(game.program, roots.program_dirs);
    if (!exe) return;  // the program is not installed (any more)
    const std::string exe_lower = to_lower(exe->string());
    if (const InstalledGame* known = installed_game_of_exe(scan.games(), exe_lower)) {
        // A launcher listed this game already: its entry gains the executable at most.
        InstalledGame& game_entry = scan.games()[static_cast<std::size_t>(known - scan.games().data())];
        if (game_entry.exe.empty()) {
            game_entry.exe = exe_lower;
            game_entry.exe_path = exe->string();
        }
        return;
    }
    // The entry's Path comes first, then the folder of the resolved program. For a program in
    // /usr/bin without a Path that would be /usr/bin, which the shared-folder test clears, so the
    // game is added with its executable but no folder.
    std::optional<fs::path> dir = existing_folder(fs::path(game.work_dir));
    if (!dir) dir = exe->parent_path();
    if (is_shared_program_folder(*dir, roots.program_dirs)) dir.reset();
    scan.add(game.name, dir, exe);
}

}  // namespace

std::optional<LauncherId> launcher_link(std::string_view arg) {
    const std::string lower = ascii_lower(arg.substr(0, 20));
    auto after = [&](std::string_view prefix) -> std::optional<std::string_view> {
        if (!std::string_view(lower).starts_with(prefix)) return std::nullopt;
        return arg.substr(prefix.size());
    };
    if (auto rest = after("steam://rungameid/")) return link_id("steam", leading_digits(*rest));
    if (auto rest = after("steam://run/")) return link_id("steam", leading_digits(*rest));
    if (auto rest = after("heroic://")) return heroic_link(*rest);
    for (std::string_view scheme : {"lutris://", "lutris:"})
        if (auto rest = after(scheme)) {
            if (rest->starts_with("rungameid/")) return link_id("lutris", leading_digits(rest->substr(10)));
            if (rest->starts_with("rungame/")) return link_id("lutris-slug", percent_decoded(rest->substr(8)));
            return std::nullopt;
        }
    return std::nullopt;
}

Result<std::optional<DesktopGame>> desktop_game(std::span<const platform::DesktopEntryKey> keys) {
    const auto value = [&](std::string_view key) { return platform::desktop_entry_value(keys, key).value_or(""); };
    const std::optional<DesktopGame> none;
    if (value("Type") != "Application" || value("Hidden") == "true" || !has_category(value("Categories"), "Game"))
        return none;
    DesktopGame game{.name = trim_white_space(value("Name")), .link = {}, .program = {}, .work_dir = value("Path")};
    if (game.name.empty()) return none;
    auto argv = platform::split_desktop_exec(value("Exec"));
    if (!argv) return std::unexpected(argv.error());
    for (const auto& arg : *argv)
        if ((game.link = launcher_link(arg))) return std::optional(std::move(game));

    std::size_t i = 0;
    if (i < argv->size() && path_file_name((*argv)[i]) == "env") i = skip_env(*argv, i + 1);
    if (i >= argv->size()) return none;
    const std::string& program = (*argv)[i];
    const std::string file = ascii_lower(path_file_name(program));
    if (file == "flatpak") {
        // "flatpak run [options] APP-ID": the game runs in its sandbox, where
        // its files are not ours to see.
        std::size_t j = i + 1;
        if (j >= argv->size() || (*argv)[j] != "run") return none;
        while (++j < argv->size() && (*argv)[j].starts_with("-")) {
        }
        if (j >= argv->size() || is_launcher_flatpak((*argv)[j])) return none;
        return std::optional(std::move(game));
    }
    if (is_launcher_program(file) || file == "java" || file == "javaw" || is_non_game_exe(file) ||
        file.find("studio") != std::string::npos)
        return none;
    // For a runner such as "wine" or "python3" program stays empty and add_desktop_game lists the
    // game by name; storing the runner would tie the game to an executable that other programs
    // share.
    if (!is_runner_program(file)) game.program = program;
    return std::optional(std::move(game));
}

void scan_desktop_games(InstalledScan& scan) {
    std::set<std::string> seen;  // an id in an earlier folder hides the later ones
    for (const auto& folder : application_folders(scan.roots()))
        for (const auto& file : entry_files(folder)) {
            // The id is marked before the file is read, so an entry that is unreadable, hidden or
            // no game still hides its namesakes in later folders. A copy in data_home with
            // Hidden=true thus removes a system-wide game.
            if (!seen.insert(file.id).second) continue;
            const auto text = scan.read_text(file.path, kManifestCap);
            if (!text) continue;
            const auto keys = platform::parse_desktop_entry(*text);
            if (!keys) {
                scan.skip(file.path, keys.error());
                continue;
            }
            const auto game = desktop_game(*keys);
            if (!game) scan.skip(file.path, game.error());
            else if (*game) add_desktop_game(scan, **game);
        }
}

}  // namespace reelvane
