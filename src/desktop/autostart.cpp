#include "desktop/autostart.hpp"

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "desktop/install_paths.hpp"
#include "platform/desktop_entry.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;

PathResult autostart_dir() {
    auto config = roaming_app_data_dir();
    if (!config) return config;
    return *config / "autostart";
}

Status autostart_error(int errnum) {
    return std::unexpected(fmt::format("Autostart konnte nicht eingetragen werden (Fehler {})", errnum));
}

}  // namespace

PathResult autostart_entry_path() {
    auto dir = autostart_dir();
    if (!dir) return dir;
    return *dir / "Reelvane.desktop";
}

PathResult legacy_autostart_entry_path() {
    auto dir = autostart_dir();
    if (!dir) return dir;
    return *dir / "Tarnwick.desktop";
}

Status set_autostart_for_exe(const fs::path& program, bool on) {
    std::error_code ec;
    if (auto legacy = legacy_autostart_entry_path()) fs::remove(*legacy, ec);
    const auto entry = autostart_entry_path();
    if (!on) {
        if (entry) fs::remove(*entry, ec);
        return {};
    }
    if (!entry) return autostart_error(ENOENT);
    const std::vector<std::string> argv = {program.string(), "--autostart"};
    const std::vector<platform::DesktopEntryKey> keys = {
        {"Type", "Application"},
        {"Name", "Reelvane"},
        {"Exec", platform::desktop_exec_line(argv)},
    };
    const auto text = platform::format_desktop_entry(keys);
    if (!text) return autostart_error(EILSEQ);
    fs::create_directories(entry->parent_path(), ec);
    if (ec) return autostart_error(ec.value());
    if (auto ok = write_file_atomic_code(*entry, *text, 0644); !ok) return autostart_error(ok.error().value());
    return {};
}

Status set_autostart(bool on) {
    const auto program = running_program_file();
    if (!program) return std::unexpected(program.error());
    return set_autostart_for_exe(*program, on);
}

}  // namespace reelvane
