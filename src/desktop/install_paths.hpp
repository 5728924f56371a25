#pragma once
// Names and places of what the installer leaves on the desktop: launchers,
// the uninstall record, the program icon, and the splash copies of an update.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "base/folders.hpp"

namespace reelvane {

inline constexpr const char* kShortcutFileName = "Reelvane.desktop";
inline constexpr const char* kLegacyShortcutFileName = "Tarnwick.desktop";
inline constexpr const char* kUninstallEntryFileName = "Reelvane-uninstall.desktop";
inline constexpr const char* kLegacyUninstallEntryFileName = "Tarnwick-uninstall.desktop";
inline constexpr const char* kProgramIconFileName = "Reelvane.png";

// The running program file; the error names why it cannot be found.
Result<std::filesystem::path> running_program_file();

// The launcher folders: the applications folder (always) and the desktop
// folder (only when it exists), in this order.
std::vector<std::filesystem::path> shortcut_folders();
// Each launcher folder joined with "Reelvane.desktop".
std::vector<std::filesystem::path> shortcut_paths();
PathResult uninstall_entry_path();

// The icon that launchers of a program file show: "Reelvane.png" beside it.
std::filesystem::path program_icon_path(const std::filesystem::path& program);

// The update splash runs from a copy "Reelvane-Update-<pid>" in the private
// update folder, so the program file itself can be replaced.
std::string splash_copy_file_name(pid_t pid);
bool is_splash_copy_file_name(std::string_view name);

}  // namespace reelvane
