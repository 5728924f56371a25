#include "desktop/installer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "base/env.hpp"
#include "base/folders.hpp"
#include "base/log.hpp"
#include "core/resources.hpp"
#include "core/settings_file.hpp"
#include "base/threads.hpp"
#include "core/version.hpp"
#include "desktop/autostart.hpp"
#include "desktop/install_paths.hpp"
#include "desktop/migrations.hpp"
#include "desktop/update_splash.hpp"
#include "platform/desktop_entry.hpp"
#include "platform/detached_process.hpp"
#include "platform/process.hpp"
#include "platform/unique_fd.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::UniqueFd;

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool has_switch_nocase(const Arguments& args, std::string_view name) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return equals_ascii_nocase(a, name); });
}

bool has_switch(const Arguments& args, std::string_view name) {
    return std::find(args.begin(), args.end(), name) != args.end();
}

std::string ascii_lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

fs::path sibling_with_extension(const fs::path& target, const char* extension) {
    fs::path out = target;
    out.replace_extension(extension);
    return out;
}

void sync_folder(const fs::path& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
}

class RealReplaceFs final : public ReplaceFs {
public:
    std::expected<void, std::error_code> rename(const fs::path& from, const fs::path& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
        sync_folder(to.parent_path());
        return {};
    }
    void remove(const fs::path& path) override {
        std::error_code ec;
        fs::remove(path, ec);
    }
    bool exists(const fs::path& path) override {
        std::error_code ec;
        return fs::exists(fs::symlink_status(path, ec));
    }
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

// The running file is read through /proc/self/exe, so even a program file
// that was replaced or deleted since it started copies whole.
Status copy_running_program(const fs::path& to) {
    UniqueFd in(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    if (!in) return std::unexpected(os_error_text(errno));
    // A leftover copy may still be executing: a new inode, never a rewrite.
    if (::unlink(to.c_str()) != 0 && errno != ENOENT) return std::unexpected(os_error_text(errno));
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755));
    if (!out) return std::unexpected(os_error_text(errno));
    auto fail = [&](int err) -> Status {
        ::unlink(to.c_str());
        return std::unexpected(os_error_text(err));
    };
    if (::fchmod(out.get(), 0755) != 0) return fail(errno);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return fail(errno);
            done += w;
        }
    }
    if (::fsync(out.get()) != 0) return fail(errno);
    if (::close(out.release()) != 0) return fail(errno);
    return {};
}

void write_program_icon(const fs::path& install_folder) {
    const auto png = resource_bytes("logo.png");
    if (!png) return;
    (void)write_file_atomic(install_folder / kProgramIconFileName,
                            std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
}

std::string shortcut_exec(const fs::path& target, std::initializer_list<const char*> args) {
    std::vector<std::string> argv = {target.string()};
    for (const char* a : args) argv.emplace_back(a);
    return platform::desktop_exec_line(argv);
}

bool is_own_running_copy(pid_t pid) {
    if (pid <= 0 || pid == ::getpid()) return false;
    struct stat st {};
    const std::string proc = fmt::format("/proc/{}", pid);
    if (::stat(proc.c_str(), &st) != 0 || st.st_uid != ::getuid()) return false;
    std::error_code ec;
    std::string exe = fs::read_symlink(proc + "/exe", ec).filename().string();
    if (ec) return false;
    constexpr std::string_view deleted = " (deleted)";
    if (exe.ends_with(deleted)) exe.resize(exe.size() - deleted.size());
    return exe == kProductName;
}

// The processes that hold the single-instance lock and are our program.
std::vector<pid_t> running_copies() {
    const auto lock = single_instance_lock_path();
    if (!lock) return {};
    struct stat st {};
    if (::stat(lock->c_str(), &st) != 0) return {};
    const auto locks = read_file_capped("/proc/locks", 8 << 20);
    if (!locks) return {};
    auto pids = flock_holders(*locks, st.st_dev, st.st_ino);
    std::erase_if(pids, [](pid_t pid) { return !is_own_running_copy(pid); });
    return pids;
}

void wait_for_exit(const std::vector<pid_t>& pids, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (const pid_t pid : pids) {
        UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        if (!pidfd) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{pidfd.get(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    }
}

}  // namespace

bool wants_installer(const Arguments& args, const fs::path& running_program, const fs::path& installed_program) {
    if (running_program == installed_program) return false;
    if (has_switch_nocase(args, "/S") || has_switch_nocase(args, "/UPDATE") || has_switch(args, "--install")) return true;
    return ascii_lower(running_program.filename().string()).find("setup") != std::string::npos;
}

bool wants_installer(const Arguments& args) {
    const auto running = running_program_file();
    const auto installed = installed_exe_path();
    if (!running || !installed) return false;
    return wants_installer(args, *running, *installed);
}

ReplaceFs& real_replace_fs() {
    static RealReplaceFs fs;
    return fs;
}

Status replace_program_file(ReplaceFs& fs, const fs::path& target) {
    const fs::path fresh = sibling_with_extension(target, "new");
    const fs::path old = sibling_with_extension(target, "old");
    const auto t0 = fs.now();
    bool moved_away = false;
    for (;;) {
        const auto replaced = fs.rename(fresh, target);
        if (replaced) return {};
        if (fs.now() - t0 > 14s) {
            // Giving up must not leave the user without a program file.
            if (moved_away && !fs.exists(target)) (void)fs.rename(old, target);
            return std::unexpected(fmt::format("Programmdatei gesperrt: {}", os_error_text(replaced.error())));
        }
        // Once target has moved aside, target.old is the only copy left: keep it.
        if (fs.exists(target)) {
            fs.remove(old);
            if (fs.rename(target, old)) moved_away = true;
        }
        fs.sleep(300ms);
    }
}

void installer_log(std::string_view message) {
    if (const auto log = recorder_log_path()) append_log_line(*log, fmt::format("Installer: {}", message));
}

bool app_is_running() {
    const auto lock = single_instance_lock_path();
    if (!lock) return false;
    UniqueFd fd(::open(lock->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) return false;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd.get(), LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

std::vector<pid_t> flock_holders(std::string_view text, dev_t device, ino_t inode) {
    const std::string wanted = fmt::format("{:02x}:{:02x}:{}", major(device), minor(device), inode);
    std::vector<pid_t> out;
    while (!text.empty()) {
        const auto eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        // "1: FLOCK  ADVISORY  WRITE 4711 00:2a:1234 0 EOF"; waiters carry "->".
        std::vector<std::string_view> fields;
        for (std::size_t pos = 0; pos < line.size();) {
            const auto start = line.find_first_not_of(' ', pos);
            if (start == std::string_view::npos) break;
            const auto end = line.find(' ', start);
            fields.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
            pos = end == std::string_view::npos ? line.size() : end;
        }
        if (fields.size() < 6 || fields[1] != "FLOCK" || fields[5] != wanted) continue;
        if (const auto pid = parse_u32(fields[4]); pid && *pid > 0) out.push_back(static_cast<pid_t>(*pid));
    }
    return out;
}

void stop_running_app(std::chrono::seconds max_wait) {
    const auto deadline = std::chrono::steady_clock::now() + max_wait;
    while (app_is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(200ms);
    if (!app_is_running()) return;
    installer_log("laufende App wird beendet");
    const auto pids = running_copies();
    for (const pid_t pid : pids) ::kill(pid, SIGKILL);
    wait_for_exit(pids, 5s);
    std::this_thread::sleep_for(800ms);
}

bool message_box(const std::string& text, bool question) {
    platform::SpawnOptions options;
    options.argv = {"zenity", question ? "--question" : "--error", "--no-markup", "--title=Reelvane", "--text=" + text};
    options.out = platform::Stdio::null;
    options.err = platform::Stdio::null;
    auto child = platform::spawn_process(options);
    if (!child) return false;
    return child->wait() == 0 && question;
}

Status create_shortcut(const fs::path& shortcut, const fs::path& target) {
    std::vector<platform::DesktopEntryKey> keys = {
        {"Type", "Application"},
        {"Name", "Reelvane"},
        {"Exec", shortcut_exec(target, {})},
    };
    if (target.has_parent_path()) keys.push_back({"Path", target.parent_path().string()});
    keys.push_back({"Icon", program_icon_path(target).string()});
    keys.push_back({"Terminal", "false"});
    const auto text = platform::format_desktop_entry(keys);
    if (!text) return std::unexpected(text.error());
    std::error_code ec;
    fs::create_directories(shortcut.parent_path(), ec);
    // Desktops launch only executable launchers from the desktop folder.
    return write_file_atomic(shortcut, *text, 0755);
}

Result<std::string> uninstall_entry_text(const fs::path& target, const fs::path& install_folder, std::uintmax_t program_size) {
    const std::string quoted = fmt::format("\"{}\"", target.string());
    const std::vector<platform::DesktopEntryKey> keys = {
        {"Type", "Application"},
        {"Name", "Reelvane"},
        {"Exec", shortcut_exec(target, {"--uninstall"})},
        {"Icon", program_icon_path(target).string()},
        {"NoDisplay", "true"},
        {"X-Reelvane-DisplayName", "Reelvane"},
        {"X-Reelvane-DisplayVersion", PROGRAM_VERSION},
        {"X-Reelvane-Publisher", "Reelvane"},
        {"X-Reelvane-DisplayIcon", program_icon_path(target).string()},
        {"X-Reelvane-InstallLocation", install_folder.string()},
        {"X-Reelvane-UninstallString", quoted + " --uninstall"},
        {"X-Reelvane-QuietUninstallString", quoted + " --uninstall --quiet"},
        {"X-Reelvane-URLInfoAbout", URL_INFO_ABOUT},
        {"X-Reelvane-NoModify", "1"},
        {"X-Reelvane-NoRepair", "1"},
        {"X-Reelvane-EstimatedSize", std::to_string(program_size / 1024)},
    };
    return platform::format_desktop_entry(keys);
}

int run_installer(const Arguments& args, const InstallerHooks& hooks) {
    ReplaceFs& rfs = hooks.fs != nullptr ? *hooks.fs : real_replace_fs();
    const auto box = [&](const std::string& text, bool question) {
        return hooks.message_box ? hooks.message_box(text, question) : message_box(text, question);
    };
    const bool silent = has_switch_nocase(args, "/S");
    const bool update = has_switch_nocase(args, "/UPDATE");
    installer_log(fmt::format("{} wird installiert (still: {}, Update: {})", PROGRAM_VERSION, silent, update));

    // A failed installation takes the card down once its message is closed;
    // a good one waits for the card to fade out.
    std::jthread splash;
    if (!silent) splash = start_jthread("splash", update_splash_thread);

    const auto fail = [&](const std::string& message) {
        installer_log(fmt::format("fehlgeschlagen: {}", message));
        box(fmt::format("Reelvane konnte nicht installiert werden:\n\n{}", message), false);
        splash.request_stop();
        return 1;
    };

    const auto running = running_program_file();
    if (!running) return fail(running.error());
    const auto folder = install_dir();
    if (!folder) return fail(folder.error());
    const auto target_path = installed_exe_path();
    if (!target_path) return fail(target_path.error());
    const fs::path& target = *target_path;
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) return fail(fmt::format("Ordner {}: {}", folder->string(), os_error_text(ec)));

    stop_running_app(update ? 10s : 2s);

    if (auto copied = copy_running_program(sibling_with_extension(target, "new")); !copied)
        return fail(fmt::format("Kopieren fehlgeschlagen: {}", copied.error()));
    if (auto replaced = replace_program_file(rfs, target); !replaced) return fail(replaced.error());

    // From here on nothing fails the installation any more.
    for (const char* leftover : {"uninstall.exe", "ffmpeg.exe", "Reelvane.old"}) fs::remove(*folder / leftover, ec);
    write_program_icon(*folder);

    const auto size = fs::file_size(target, ec);
    const std::uintmax_t program_size = ec ? 0 : size;
    if (const auto record = uninstall_entry_path()) {
        fs::remove(*record, ec);
        if (auto text = uninstall_entry_text(target, *folder, program_size)) {
            fs::create_directories(record->parent_path(), ec);
            (void)write_file_atomic(*record, *text);
        }
    }

    if (const auto apps = applications_dir()) (void)create_shortcut(*apps / kShortcutFileName, target);
    if (const auto desktop = desktop_dir(); desktop && fs::is_directory(*desktop, ec)) {
        const fs::path link = *desktop / kShortcutFileName;
        // An update does not bring back a desktop launcher the user deleted.
        if (!update || fs::exists(fs::symlink_status(link, ec))) (void)create_shortcut(link, target);
    }

    // The autostart entry follows the program file to its installed place.
    if (is_installed_copy() && load_settings().autostart) (void)set_autostart_for_exe(target, true);

    refresh_shell_icons_worker();

    installer_log(fmt::format("installiert nach {}", target.string()));
    platform::SpawnOptions start;
    start.argv = {target.string()};
    if (env_set("TW_TEST_MINIMIZED")) start.argv.push_back("--autostart");
    start.cwd = *folder;
    start.new_session = true;
    start.out = platform::Stdio::null;
    start.err = platform::Stdio::null;
    [[maybe_unused]] auto started = platform::start_detached_process(start);

    if (splash.joinable()) splash.join();
    return 0;
}

void run_uninstaller(const Arguments& args, const InstallerHooks& hooks) {
    const auto box = [&](const std::string& text, bool question) {
        return hooks.message_box ? hooks.message_box(text, question) : message_box(text, question);
    };
    if (!has_switch(args, "--quiet") && !box("Reelvane deinstallieren?\n\nDeine Clips bleiben erhalten.", true)) return;
    stop_running_app(1s);
    std::error_code ec;
    if (const auto apps = applications_dir()) fs::remove(*apps / kShortcutFileName, ec);
    if (const auto desktop = desktop_dir()) fs::remove(*desktop / kShortcutFileName, ec);
    (void)set_autostart(false);
    if (const auto record = uninstall_entry_path()) fs::remove(*record, ec);
    if (const auto entry = autostart_entry_path()) fs::remove(*entry, ec);
    // Linux lets a running program file be deleted: the folder goes at once,
    // with no helper process left behind to do it later.
    if (const auto folder = install_dir()) fs::remove_all(*folder, ec);
    installer_log("deinstalliert");
}

}  // namespace reelvane
