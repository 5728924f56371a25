/*
 * Works out where the user's folders are and where the program keeps its own files. The resolve
 * functions depend only on the FolderEnv passed in and touch no disk; home_dir, videos_dir and
 * their like take a new snapshot with read_folder_env on each call, so a changed variable or
 * user-dirs.dirs counts from the next call. A missing home folder travels up as the error of the
 * PathResult, whereas errors in creating folders are swallowed and surface when the path is used.
 */
#include "base/folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace reelvane {
namespace {

// Caps how much of user-dirs.dirs is read; entries past the first 64 KiB are not seen.
constexpr std::size_t kUserDirsCap = 64 * 1024;

// Keeps an empty value apart from an unset one and does not check the encoding; usable_dir decides
// what counts.
std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

// XDG rule: only an absolute value counts.
std::optional<fs::path> usable_dir(const std::optional<std::string>& value) {
    if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
    return fs::path(*value);
}

void create_ignoring_errors(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
}

// Creates only the data folder; the leaf is just appended to its path.
PathResult with_created_data_dir(const char* leaf) {
    auto dir = data_dir();
    if (!dir) return dir;
    return *dir / leaf;
}

}  // namespace

FolderEnv read_folder_env() {
    FolderEnv env;
    env.home = env_value("HOME");
    env.xdg_data_home = env_value("XDG_DATA_HOME");
    env.xdg_config_home = env_value("XDG_CONFIG_HOME");
    env.xdg_cache_home = env_value("XDG_CACHE_HOME");
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    // pw_dir points into buffer, so the text is copied out before buffer goes.
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && pw.pw_dir != nullptr)
        env.passwd_home = std::string(pw.pw_dir);
    // Needs the fields filled above, since the config folder is resolved from this same snapshot.
    if (const auto config = resolve_roaming_app_data(env)) {
        std::ifstream in(*config / "user-dirs.dirs", std::ios::binary);
        if (in) {
            std::string text(kUserDirsCap, '\0');
            in.read(text.data(), static_cast<std::streamsize>(text.size()));
            text.resize(static_cast<std::size_t>(in.gcount()));
            env.user_dirs_file = std::move(text);
        }
    }
    return env;
}

// HOME comes before the account's entry; an empty or relative HOME falls through to it.
PathResult resolve_home(const FolderEnv& env) {
    if (auto home = usable_dir(env.home)) return *home;
    if (auto home = usable_dir(env.passwd_home)) return *home;
    return std::unexpected(std::string("Kein Benutzerordner gefunden: HOME ist nicht gesetzt und das Benutzerkonto nennt keinen."));
}

PathResult resolve_local_app_data(const FolderEnv& env) {
    if (auto dir = usable_dir(env.xdg_data_home)) return *dir;
    auto home = resolve_home(env);
    if (!home) return home;
    return *home / ".local" / "share";
}

PathResult resolve_roaming_app_data(const FolderEnv& env) {
    if (auto dir = usable_dir(env.xdg_config_home)) return *dir;
    auto home = resolve_home(env);
    if (!home) return home;
    return *home / ".config";
}

PathResult resolve_cache_dir(const FolderEnv& env) {
    if (auto dir = usable_dir(env.xdg_cache_home)) return *dir;
    auto home = resolve_home(env);
    if (!home) return home;
    return *home / ".cache";
}

std::optional<fs::path> parse_user_dirs_videos(std::string_view text, const fs::path& home) {
    return parse_user_dirs_entry(text, "XDG_VIDEOS_DIR", home);
}

// Scans lines of the form KEY="value". The last usable match wins, and a malformed later line
// leaves an earlier find in place. With home /home/u, "$HOME/Filme" gives /home/u/Filme.
std::optional<fs::path> parse_user_dirs_entry(std::string_view text, std::string_view key, const fs::path& home) {
    std::optional<fs::path> found;
    while (!text.empty()) {
        const auto eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        // The key must be followed directly by "=", so a longer name that starts the same way does
        // not match.
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
        line.remove_prefix(key.size() + 1);
        if (line.size() < 2 || line.front() != '"') continue;
        const auto close = line.find('"', 1);
        if (close == std::string_view::npos) continue;
        std::string_view value = line.substr(1, close - 1);
        if (value.starts_with("$HOME")) {
            value.remove_prefix(5);
            // Rejects names such as $HOMEDIR, which merely begin with $HOME.
            if (!value.empty() && value.front() != '/') continue;
            while (!value.empty() && value.front() == '/') value.remove_prefix(1);
            // The leading slashes had to go first, because appending an absolute path would
            // replace home. A bare "$HOME" gives home itself.
            found = value.empty() ? home : home / std::string(value);
        } else if (!value.empty() && value.front() == '/') {
            found = fs::path(std::string(value));
        }
    }
    return found;
}

PathResult resolve_videos_dir(const FolderEnv& env) {
    auto home = resolve_home(env);
    if (!home) return home;
    if (env.user_dirs_file)
        if (auto videos = parse_user_dirs_videos(*env.user_dirs_file, *home)) return *videos;
    return *home / "Videos";
}

// Compares whole components, so /a/bc is not below /a/b; a path equal to base counts as below. The
// test is purely textual: links and ".." are not resolved.
bool is_below(const fs::path& path, const fs::path& base) {
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (b->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *b) return false;
    }
    return true;
}

PathResult resolve_desktop_dir(const FolderEnv& env) {
    auto home = resolve_home(env);
    if (!home) return home;
    if (env.user_dirs_file)
        if (auto desktop = parse_user_dirs_entry(*env.user_dirs_file, "XDG_DESKTOP_DIR", *home)) return *desktop;
    return *home / "Desktop";
}

PathResult home_dir() { return resolve_home(read_folder_env()); }
PathResult local_app_data_dir() { return resolve_local_app_data(read_folder_env()); }
PathResult roaming_app_data_dir() { return resolve_roaming_app_data(read_folder_env()); }
PathResult cache_dir() { return resolve_cache_dir(read_folder_env()); }
PathResult videos_dir() { return resolve_videos_dir(read_folder_env()); }
PathResult desktop_dir() { return resolve_desktop_dir(read_folder_env()); }

PathResult applications_dir() {
    auto base = local_app_data_dir();
    if (!base) return base;
    return *base / "applications";
}

PathResult data_dir() {
    auto base = local_app_data_dir();
    if (!base) return base;
    const fs::path dir = *base / kAppFolderName;
    // mkdir makes a single level, so the parents have to exist first. A new app folder gets mode
    // 0700 to keep other users out; an existing one keeps its mode.
    create_ignoring_errors(*base);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        // Left for the caller, who meets the problem when writing there.
    }
    return dir;
}

PathResult install_dir() {
    auto base = local_app_data_dir();
    if (!base) return base;
    return *base / kProductName;
}

PathResult installed_exe_path() {
    auto dir = install_dir();
    if (!dir) return dir;
    return *dir / kProductName;
}

PathResult recorder_log_path() { return with_created_data_dir("recorder.log"); }

// This leaf is itself a folder, so it is created too.
PathResult local_buffer_dir() {
    auto dir = with_created_data_dir("buffer");
    if (dir) create_ignoring_errors(*dir);
    return dir;
}

PathResult custom_sound_path() { return with_created_data_dir("clip-sound.wav"); }

// A non-empty setting is taken as it is. Otherwise the folder with the old name is used only when
// it exists and the new one does not, so an existing clip folder stays in use.
PathResult clip_dir(std::string_view save_dir) {
    fs::path chosen;
    if (!save_dir.empty()) {
        chosen = fs::path(std::string(save_dir));
    } else {
        auto videos = videos_dir();
        if (!videos) return videos;
        const fs::path fresh = *videos / kProductName;
        const fs::path old = *videos / kOldClipFolderName;
        std::error_code ec;
        // symlink_status looks at the link itself, so a link whose target is missing still counts
        // as present.
        if (fs::exists(fs::symlink_status(fresh, ec)))
            chosen = fresh;
        else if (fs::exists(fs::symlink_status(old, ec)))
            chosen = old;
        else
            chosen = fresh;
    }
    create_ignoring_errors(chosen);
    return chosen;
}

PathResult single_instance_lock_path() { return with_created_data_dir("Tarnwick-Einzelinstanz.lock"); }

PathResult show_window_socket_path() { return with_created_data_dir("Tarnwick-FensterZeigen.sock"); }

std::optional<fs::path> running_program_path() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return path;
}

// Tests against the whole local data folder rather than install_dir, so a program anywhere below
// it counts as installed.
bool is_installed_copy() {
    const auto program = running_program_path();
    const auto base = local_app_data_dir();
    if (!program || !base) return false;
    return is_below(*program, *base);
}

}  // namespace reelvane
