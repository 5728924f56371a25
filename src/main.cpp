// Reelvane: start-up, mode dispatch and the main loop.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <optional>

#include <fmt/format.h>

#include "core/crash.hpp"
#include "core/folders.hpp"
#include "core/log.hpp"
#include "core/report.hpp"
#include "core/threads.hpp"
#include "core/version.hpp"
#include "desktop/installer.hpp"
#include "desktop/update_signature.hpp"
#include "desktop/update_splash.hpp"
#include "games/test_modes.hpp"
#include "games/watch_threads.hpp"

namespace {

using reelvane::Arguments;

// ---- Desktop integration rows of the dispatch: update splash, signature
// check, uninstaller, installer. They run before the single instance is taken.
std::optional<int> run_desktop_modes(const Arguments& args) {
    if (const auto at = reelvane::find_switch(args, "--update-splash")) return reelvane::run_update_splash_mode(args, *at);
    if (const auto at = reelvane::find_switch(args, "--verify-sig")) return reelvane::run_verify_sig_mode(args, *at);
    if (reelvane::find_switch(args, "--uninstall")) {
        reelvane::run_uninstaller(args);
        return 0;
    }
    if (reelvane::wants_installer(args)) return reelvane::run_installer(args);
    return std::nullopt;
}
// ---- end of the desktop integration rows.

// ---- Game detection rows: the icon and the detection test.
std::optional<int> run_game_modes(const Arguments& args) {
    if (const auto at = reelvane::find_switch(args, "--icon-test")) return reelvane::run_icon_test_mode(args, *at);
    if (const auto at = reelvane::find_switch(args, "--games-test")) return reelvane::run_games_test_mode(args, *at);
    return std::nullopt;
}

// The background threads of game detection. The recorder supervisor is not
// built yet, so the game-watch loop runs without recorder hooks.
void start_game_threads() {
    reelvane::start_game_watch({});
    reelvane::start_temp_clip_thread();
    reelvane::start_detached([] { reelvane::refresh_game_icons_thread(); });
}
// ---- end of the game detection rows.

// TODO(issue 9): the normal start (show-window socket, tray, hotkeys, main
// loop) replaces this: it only holds the single-instance lock until SIGTERM.
int hold_single_instance() {
    const auto lock_path = reelvane::single_instance_lock_path();
    if (!lock_path) return 1;
    const int fd = ::open(lock_path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) return 0;
    reelvane::log_line(fmt::format("Reelvane {} gestartet", reelvane::PROGRAM_VERSION));
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // Started after the mask: the threads inherit it, so SIGTERM reaches sigwait.
    start_game_threads();
    int sig = 0;
    sigwait(&stop, &sig);
    reelvane::log_line("Reelvane beendet");
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    reelvane::install_crash_hook();
    const Arguments args(argv, argv + argc);
    if (const auto code = run_game_modes(args)) return *code;
    if (const auto code = run_desktop_modes(args)) return *code;
    return hold_single_instance();
}
