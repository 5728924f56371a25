#pragma once
// One-time moves from the older installation under the internal name
// Tarnwick, and the small start-up chores that go with an update. Each
// migration records in a marker file of the data folder that it is done;
// the texts they return go to the program log.

#include <chrono>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/errors.hpp"

namespace reelvane {

inline constexpr const char* kClipFolderMarker = "clip-ordner-umbenannt";
inline constexpr const char* kOldInstallationMarker = "alte-installation-entfernt";
inline constexpr const char* kIconsMarker = "icons-aufgefrischt";

// What the migrations do to the file system (a fake in the tests).
class MigrationFs {
public:
    virtual ~MigrationFs() = default;
    virtual bool exists(const std::filesystem::path&) = 0;
    virtual std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path& from,
                                                                   const std::filesystem::path& to) = 0;
    virtual std::expected<void, std::error_code> remove_all(const std::filesystem::path&) = 0;
    virtual void remove(const std::filesystem::path&) = 0;  // errors ignored
    // Writes a marker file, creating its folder.
    virtual Status write_marker(const std::filesystem::path&, std::string_view text) = 0;
    virtual Status create_shortcut(const std::filesystem::path& shortcut, const std::filesystem::path& target) = 0;
};

// The real file system.
MigrationFs& real_migration_fs();

// Clip folder Videos/Tarnwick -> Videos/Reelvane (never over an existing one).
std::optional<std::string> migrate_clip_folder(MigrationFs&, const std::filesystem::path& data_dir,
                                               const std::filesystem::path& videos_dir,
                                               const std::optional<std::filesystem::path>& custom_clip_folder);
std::optional<std::string> migrate_clip_folder(const std::optional<std::filesystem::path>& custom_clip_folder);

struct OldInstallationPlaces {
    std::filesystem::path data_dir;
    std::optional<std::filesystem::path> running_program;
    std::optional<std::filesystem::path> local_app_data;
    std::vector<std::filesystem::path> shortcut_folders;  // desktop, then applications
    std::filesystem::path applications_dir;               // holds the old uninstall record
};

// The old install folder, its launchers and its uninstall record.
std::optional<std::string> cleanup_old_installation(MigrationFs&, const OldInstallationPlaces&);
std::optional<std::string> cleanup_old_installation(const std::filesystem::path& data_dir);

// Deletes a leftover "ffmpeg.exe" beside the running program; true when one went.
bool remove_legacy_ffmpeg();

// Once per program version: touch our launchers and rebuild the desktop
// database. True when it ran.
bool refresh_shell_icons(const std::filesystem::path& data_dir);
void refresh_shell_icons_worker();

// Start-up thread body: after 30 s the splash copies of earlier updates go
// (nothing when a stop comes first).
void remove_splash_copies(std::stop_token stop);
// The same at once, in one folder.
void remove_splash_copies_in(const std::filesystem::path& folder);

}  // namespace reelvane
