#pragma once
// The program file is its own installer and uninstaller. Started as a setup
// file (or by the updater with "/S" "/UPDATE") it copies itself to
// $XDG_DATA_HOME/Reelvane/Reelvane, writes the uninstall record and the
// launchers, and starts the installed copy; "--uninstall" removes all of it
// again but the user's clips, settings and data folder.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/types.h>

#include "base/errors.hpp"
#include "core/report.hpp"

namespace reelvane {

// Whether the program runs as installer: not the installed file itself, and
// "/S" or "/UPDATE" (any ASCII case) or "--install" given, or "setup" in the
// lower-cased file name.
bool wants_installer(const Arguments& args, const std::filesystem::path& running_program,
                     const std::filesystem::path& installed_program);
bool wants_installer(const Arguments& args);

// What the replace loop does to the file system and the clock (a fake in the tests).
class ReplaceFs {
public:
    virtual ~ReplaceFs() = default;
    virtual std::expected<void, std::error_code> rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual void remove(const std::filesystem::path&) = 0;  // errors ignored
    virtual bool exists(const std::filesystem::path&) = 0;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleep(std::chrono::milliseconds) = 0;
};
ReplaceFs& real_replace_fs();

// target.new onto target, moving a stubborn target to target.old between
// tries; gives up after 14 s with "Programmdatei gesperrt: {}" and then puts
// target.old back in place.
Status replace_program_file(ReplaceFs&, const std::filesystem::path& target);

// The seams of run_installer that the tests replace.
struct InstallerHooks {
    ReplaceFs* fs = nullptr;                                               // null = the real one
    std::function<bool(const std::string& text, bool question)> message_box;  // empty = the real one
};

// Exit code 0 on success, 1 on failure (logged and shown in an error box).
int run_installer(const Arguments& args, const InstallerHooks& hooks = {});
void run_uninstaller(const Arguments& args, const InstallerHooks& hooks = {});

// Whether the single-instance lock is held by a running program.
bool app_is_running();
// Waits up to max_wait for the running program to end, then ends it.
void stop_running_app(std::chrono::seconds max_wait);

// The pids that hold a flock on the file (device, inode) in a /proc/locks text.
std::vector<pid_t> flock_holders(std::string_view proc_locks, dev_t device, ino_t inode);

// zenity with caption "Reelvane"; true for "yes" to a question.
bool message_box(const std::string& text, bool question);

// A launcher for target (working folder and icon beside it).
Status create_shortcut(const std::filesystem::path& shortcut, const std::filesystem::path& target);

// The uninstall record's text for an installed program file of the given size.
Result<std::string> uninstall_entry_text(const std::filesystem::path& target, const std::filesystem::path& install_dir,
                                         std::uintmax_t program_size);

// "Installer: {}" into the program log.
void installer_log(std::string_view message);

}  // namespace reelvane
