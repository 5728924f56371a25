#include "desktop/install_paths.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace reelvane {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kSplashCopyPrefix = "Reelvane-Update-";

}  // namespace

Result<fs::path> running_program_file() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(fmt::format("Programmdatei nicht gefunden: {}", os_error_text(ec)));
    return path;
}

std::vector<fs::path> shortcut_folders() {
    std::vector<fs::path> out;
    if (auto apps = applications_dir()) out.push_back(*apps);
    std::error_code ec;
    if (auto desktop = desktop_dir(); desktop && fs::is_directory(*desktop, ec)) out.push_back(*desktop);
    return out;
}

std::vector<fs::path> shortcut_paths() {
    std::vector<fs::path> out;
    for (const auto& folder : shortcut_folders()) out.push_back(folder / kShortcutFileName);
    return out;
}

PathResult uninstall_entry_path() {
    auto apps = applications_dir();
    if (!apps) return apps;
    return *apps / kUninstallEntryFileName;
}

fs::path program_icon_path(const fs::path& program) { return program.parent_path() / kProgramIconFileName; }

std::string splash_copy_file_name(pid_t pid) { return fmt::format("{}{}", kSplashCopyPrefix, pid); }

bool is_splash_copy_file_name(std::string_view name) {
    if (name.size() <= kSplashCopyPrefix.size() || !name.starts_with(kSplashCopyPrefix)) return false;
    for (const char c : name.substr(kSplashCopyPrefix.size()))
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace reelvane
