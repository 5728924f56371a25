#pragma once
// Every folder and fixed path the program uses. The Windows known folders map
// onto the XDG base directories: local app data = $XDG_DATA_HOME (else
// ~/.local/share), roaming app data = $XDG_CONFIG_HOME (else ~/.config),
// Videos = the XDG videos folder (else ~/Videos). Empty or relative XDG
// values count as unset. Nothing falls back to a shared temporary folder:
// without any home folder the functions return a German error text.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace reelvane {

namespace fs = std::filesystem;
using PathResult = std::expected<fs::path, std::string>;

// What the resolution reads from the process; filled by read_folder_env().
struct FolderEnv {
    std::optional<std::string> home;             // $HOME
    std::optional<std::string> passwd_home;      // the account's home folder
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> xdg_config_home;
    std::optional<std::string> xdg_cache_home;
    std::optional<std::string> user_dirs_file;   // contents of user-dirs.dirs, if any
};

FolderEnv read_folder_env();

// Pure resolution over a FolderEnv.
PathResult resolve_home(const FolderEnv&);
PathResult resolve_local_app_data(const FolderEnv&);
PathResult resolve_roaming_app_data(const FolderEnv&);
PathResult resolve_cache_dir(const FolderEnv&);
PathResult resolve_videos_dir(const FolderEnv&);
PathResult resolve_desktop_dir(const FolderEnv&);
// The value of one key (e.g. "XDG_DESKTOP_DIR") in a user-dirs.dirs text
// ("$HOME/..." or absolute); the last valid line wins.
std::optional<fs::path> parse_user_dirs_entry(std::string_view file_text, std::string_view key, const fs::path& home);
// The value of XDG_VIDEOS_DIR in a user-dirs.dirs text ("$HOME/..." or absolute).
std::optional<fs::path> parse_user_dirs_videos(std::string_view file_text, const fs::path& home);
// Whether path lies below base, compared component by component.
bool is_below(const fs::path& path, const fs::path& base);

inline constexpr const char* kAppFolderName = "app.tarnwick.desktop";
inline constexpr const char* kProductName = "Reelvane";
inline constexpr const char* kOldClipFolderName = "Tarnwick";

PathResult home_dir();
PathResult local_app_data_dir();
PathResult roaming_app_data_dir();
PathResult cache_dir();

PathResult data_dir();            // created (0700) on every call
PathResult install_dir();         // not created
PathResult installed_exe_path();  // install_dir / "Reelvane"
PathResult recorder_log_path();   // creates the data folder
PathResult local_buffer_dir();    // data folder / "buffer", created
PathResult custom_sound_path();   // data folder / "clip-sound.wav"
PathResult videos_dir();          // not created
PathResult desktop_dir();         // XDG desktop folder (else ~/Desktop), not created
PathResult applications_dir();    // local app data / "applications", not created
// save_dir unchanged when set; else Videos/"Reelvane", or the older
// Videos/"Tarnwick" while only that one exists. Created, failures ignored.
PathResult clip_dir(std::string_view save_dir);

// The single-instance lock ("Tarnwick-Einzelinstanz.lock", held with flock by
// the running instance) and the show-window socket ("Tarnwick-FensterZeigen.sock"),
// both in the data folder. Not in $XDG_RUNTIME_DIR: a copy started where it
// is unset (ssh, cron, su) or set differently works on the same folders, and
// only a place that follows the folders makes it meet the running one.
PathResult single_instance_lock_path();
PathResult show_window_socket_path();

// The running program file (/proc/self/exe).
std::optional<fs::path> running_program_path();
bool is_installed_copy();

}  // namespace reelvane
