/*
 * Carries an older installation over to Reelvane and does small start-up chores on launchers and
 * leftover files. Each of the two migrations has a core that works through a MigrationFs on given
 * paths, and a wrapper that finds the real paths and passes the real file system. The core checks
 * its marker first, acts, and then writes the text it returns into the marker, so a finished move
 * is not repeated. A failed folder rename or removal leaves the marker out, and the next start
 * tries again. The icon refresh compares its marker with the program version instead.
 */
#include "desktop/migrations.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "base/folders.hpp"
#include "base/thread_group.hpp"
#include "core/version.hpp"
#include "desktop/install_paths.hpp"
#include "desktop/update_install.hpp"
#include "desktop/installer.hpp"
#include "platform/process.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RealMigrationFs final : public MigrationFs {
public:
    bool exists(const fs::path& path) override {
        std::error_code ec;
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // existing and can be cleaned up.
        return fs::exists(fs::symlink_status(path, ec));
    }
    std::expected<void, std::error_code> rename_no_replace(const fs::path& from, const fs::path& to) override {
        // The qualification is needed: a plain call would find this member first and recurse
        // without end.
        return reelvane::rename_no_replace(from, to);
    }
    std::expected<void, std::error_code> remove_all(const fs::path& path) override {
        std::error_code ec;
        fs::remove_all(path, ec);
        // A path that does not exist is no error for remove_all, so that case counts as success.
        if (ec) return std::unexpected(ec);
        return {};
    }
    void remove(const fs::path& path) override {
        std::error_code ec;
        fs::remove(path, ec);
    }
    Status write_marker(const fs::path& path, std::string_view text) override {
        // The error code is not looked at, because a folder that could not be created shows up as
        // a failure of the write below.
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        return write_file_atomic(path, text);
    }
    Status create_shortcut(const fs::path& shortcut, const fs::path& target) override {
        return reelvane::create_shortcut(shortcut, target);
    }
};

}  // namespace

MigrationFs& real_migration_fs() {
    static RealMigrationFs fs;
    return fs;
}

// The cases are tried in order: own clip folder, new folder already there, no old folder, rename.
// The first three change nothing but are final, so they write the marker like a successful rename
// does. The text returned is the same one that goes into the marker; nullopt means an earlier run
// had finished.
std::optional<std::string> migrate_clip_folder(MigrationFs& fs, const fs::path& data_dir, const fs::path& videos_dir,
                                               const std::optional<fs::path>& custom_clip_folder) {
    const fs::path marker = data_dir / kClipFolderMarker;
    if (fs.exists(marker)) return std::nullopt;
    const fs::path fresh = videos_dir / kProductName;
    const fs::path old = videos_dir / kOldClipFolderName;
    std::string message;
    if (custom_clip_folder) {
        message = fmt::format("Clip-Ordner: eigener Speicherort ({}) – nichts umbenannt", custom_clip_folder->string());
    } else if (fs.exists(fresh)) {
        message = fmt::format("Clip-Ordner: {} gibt es schon – nichts umbenannt", fresh.string());
    } else if (!fs.exists(old)) {
        // Checking fresh and old first gives each case its own text. Should the new folder appear
        // between the check and the rename, the rename still does not replace it and ends in the
        // retry branch.
        message = "Clip-Ordner: kein alter Tarnwick-Ordner – nichts zu tun";
    } else if (auto moved = fs.rename_no_replace(old, fresh); moved) {
        message = fmt::format("Clip-Ordner umbenannt: {} -> {}", old.string(), fresh.string());
    } else {
        // Returns before the marker is written, which is what makes the next start try again.
        return fmt::format("Clip-Ordner konnte nicht umbenannt werden ({}) – nächster Versuch beim nächsten Start",
                           os_error_text(moved.error()));
    }
    (void)fs.write_marker(marker, message);
    // The text is returned even if the marker could not be written. After a rename the next start
    // then finds the new folder in place and settles on that branch.
    return message;
}

std::optional<std::string> migrate_clip_folder(const std::optional<fs::path>& custom_clip_folder) {
    const auto data = data_dir();
    const auto videos = videos_dir();
    // Without both folders nothing is decided and no marker is written, so a later start can still
    // migrate.
    if (!data || !videos) return std::nullopt;
    return migrate_clip_folder(real_migration_fs(), *data, *videos, custom_clip_folder);
}

// Replaces the old launchers, then removes the old uninstall record and install folder, collecting
// one line of text for each result. Returns nullopt, without writing a marker, while the places
// are unknown or the old copy is the one running.
std::optional<std::string> cleanup_old_installation(MigrationFs& fs, const OldInstallationPlaces& places) {
    const fs::path marker = places.data_dir / kOldInstallationMarker;
    if (fs.exists(marker) || !places.running_program || !places.local_app_data) return std::nullopt;
    const fs::path old_dir = *places.local_app_data / kOldClipFolderName;
    // The program still runs from the old folder, which must not be deleted under it. The marker
    // stays out so that the new copy does the work later.
    if (places.running_program->parent_path() == old_dir) return std::nullopt;

    std::vector<std::string> lines;
    // Launchers are touched only when the running program lies below local_app_data, since the new
    // ones point at this very file.
    if (is_below(*places.running_program, *places.local_app_data)) {
        for (const auto& folder : places.shortcut_folders) {
            const fs::path old_link = folder / kLegacyShortcutFileName;
            const fs::path new_link = folder / kShortcutFileName;
            // A new launcher that already exists is kept as it is, and none is made in a folder
            // that had no old one.
            if (fs.exists(old_link) && !fs.exists(new_link)) {
                if (auto made = fs.create_shortcut(new_link, *places.running_program))
                    lines.push_back(fmt::format("Verknüpfung {} angelegt", new_link.string()));
                else
                    lines.push_back(fmt::format("Verknüpfung {} nicht angelegt: {}", new_link.string(), made.error()));
            }
            fs.remove(old_link);
        }
    }
    bool locked = false;
    if (fs.exists(old_dir)) {
        // The record goes first, whether or not the folder can be removed afterwards. On a retry
        // it is already gone, which remove ignores.
        fs.remove(places.applications_dir / kLegacyUninstallEntryFileName);
        if (auto removed = fs.remove_all(old_dir)) {
            lines.push_back(fmt::format("alte Installation {} entfernt", old_dir.string()));
        } else {
            // remove_all may have deleted part of the folder by now; the next start continues with
            // what is left.
            locked = true;
            lines.push_back(fmt::format("alter Ordner {} noch gesperrt ({}) – nächster Versuch beim nächsten Start",
                                        old_dir.string(), os_error_text(removed.error())));
        }
    }
    std::string summary = "Umzug zu Reelvane: ";
    if (lines.empty()) summary += "nichts aufzuräumen";
    // Two results "a" and "b" become "Umzug zu Reelvane: a · b".
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) summary += " · ";
        summary += lines[i];
    }
    // With the marker in place later runs end at the first check, so it is held back while the old
    // folder still exists.
    if (!locked) (void)fs.write_marker(marker, summary);
    return summary;
}

std::optional<std::string> cleanup_old_installation(const fs::path& data_dir) {
    OldInstallationPlaces places;
    places.data_dir = data_dir;
    if (auto program = running_program_file()) places.running_program = *program;
    if (auto lad = local_app_data_dir()) places.local_app_data = *lad;
    const auto apps = applications_dir();
    std::error_code ec;
    // The desktop counts only if it is an existing folder, and it comes before the applications
    // folder.
    if (auto desktop = desktop_dir(); desktop && fs::is_directory(*desktop, ec)) places.shortcut_folders.push_back(*desktop);
    if (apps) {
        places.shortcut_folders.push_back(*apps);
        places.applications_dir = *apps;
    }
    return cleanup_old_installation(real_migration_fs(), places);
}

bool remove_legacy_ffmpeg() {
    const auto program = running_program_file();
    if (!program) return false;
    std::error_code ec;
    // False also when there was no such file or it could not be deleted; the error is dropped.
    return fs::remove(program->parent_path() / "ffmpeg.exe", ec);
}

bool refresh_shell_icons(const fs::path& data_dir) {
    const fs::path marker = data_dir / kIconsMarker;
    // The marker must hold exactly this version's text. After an update it differs, and a missing
    // or unreadable one counts as not done.
    if (auto done = read_file_capped(marker, 256); done && *done == PROGRAM_VERSION) return false;
    // Runs before the marker is written, so an interrupted refresh is repeated at the next start.
    refresh_shell_icons_worker();
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    (void)write_file_atomic(marker, PROGRAM_VERSION);
    return true;
}

void refresh_shell_icons_worker() {
    std::vector<fs::path> folders;
    std::error_code ec;
    if (auto desktop = desktop_dir()) folders.push_back(*desktop);
    const auto apps = applications_dir();
    if (apps) folders.push_back(*apps);
    // Desktops watch their launcher folders; a new modification time makes
    // them read the entries (and their icons) again.
    for (const auto& folder : folders)
        for (const char* name : {kLegacyShortcutFileName, kShortcutFileName}) {
            const fs::path entry = folder / name;
            // A null time pointer sets access and modification time to now. The result is ignored,
            // as a launcher that cannot be touched only misses its refresh.
            if (fs::exists(fs::symlink_status(entry, ec))) ::utimensat(AT_FDCWD, entry.c_str(), nullptr, 0);
        }
    if (!apps || !fs::is_directory(*apps, ec) || !platform::program_in_path("update-desktop-database")) return;
    platform::SpawnOptions options;
    // The folder is passed as an argument of its own, so blanks in its path need no quoting.
    options.argv = {"update-desktop-database", "-q", apps->string()};
    [[maybe_unused]] auto ran = platform::run_process(options, 20s);
}

void remove_splash_copies(std::stop_token stop) {
    if (!sleep_unless_stopped(stop, 30s)) return;
    // Splash copies live in the private update folder (see update_install).
    if (const auto folder = update_folder()) remove_splash_copies_in(*folder);
}

void remove_splash_copies_in(const fs::path& folder) {
    std::error_code ec;
    // A folder that cannot be opened sets ec, and the loop body never runs. An error while
    // advancing ends the loop too.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (!is_splash_copy_file_name(name)) continue;
        struct stat st {};
        // Only our own regular files, never what a link points at.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        // A separate error code, because a failed deletion stored in ec would end the loop before
        // the remaining files.
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

}  // namespace reelvane
