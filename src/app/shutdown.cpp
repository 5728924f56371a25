#include "app/shutdown.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "app/save_clip.hpp"
#include "app/supervisor.hpp"
#include "app/app_state.hpp"
#include "base/guarded.hpp"
#include "base/log.hpp"
#include "base/threads.hpp"
#include "platform/session_loss.hpp"

namespace reelvane {

using namespace std::chrono_literals;

namespace {

Guarded<ShutdownServices>& program_services() {
    static auto* services = new Guarded<ShutdownServices>();
    return *services;
}

OnceGuard& shutdown_guard() {
    // Never destroyed: threads still running when the process ends may reach it.
    static auto* guard = new OnceGuard([] { exit_app(); });
    return *guard;
}

// The signal pipe; the handler may only write to it. The session's loss
// comes the same way: its reporter may sit inside an Xlib call.
int g_signal_pipe = -1;
int g_signal_pipe_read = -1;

constexpr char kQuitByte = 'q';
constexpr char kSessionLostByte = 'x';

void write_signal_byte(char byte) noexcept {
    const int saved = errno;
    [[maybe_unused]] const auto n = ::write(g_signal_pipe, &byte, 1);
    errno = saved;
}

void on_quit_signal(int) { write_signal_byte(kQuitByte); }

void on_session_loss(platform::SessionLoss) noexcept { write_signal_byte(kSessionLostByte); }

}  // namespace

void set_shutdown_services(ShutdownServices services) { program_services().replace(std::move(services)); }

// The recording is stopped before the final line is written: its threads log
// their own stop, and "Reelvane beendet" must stay the log's last line.
void exit_app() {
    AppState& state = app_state();
    stop_recorder();
    finish_or_drop_save(state, kSaveGraceOnQuit);
    if (const auto remove = program_services().copy().tray_remove_icon) remove();
    log_line("Reelvane beendet");
    ::_exit(0);
}

void shutdown_once() { shutdown_guard().run(); }

void quit_watchdog_thread() {
    std::this_thread::sleep_for(3s);
    shutdown_once();
}

TrayActions quit_actions() {
    TrayActions actions;
    actions.request_quit = [] { app_state().quit_requested.store(true); };
    actions.main_window_hidden = [] {
        const auto hidden = program_services().copy().main_window_hidden;
        return hidden && hidden();
    };
    actions.shutdown_once = [] { shutdown_once(); };
    actions.start_quit_watchdog = [] { start_detached(quit_watchdog_thread); };
    return actions;
}

void quit_from_tray(const WindowCommandSender& sender) { tray_command(quit_actions(), sender, TrayCommand::quit); }

void quit_for_lost_session(const TrayActions& actions, const std::function<void(std::string_view)>& log) {
    log(kSessionLostLine);
    if (actions.request_quit) actions.request_quit();
    // The window cannot close itself without its X server: no use waiting for it.
    if (actions.shutdown_once) actions.shutdown_once();
}

void install_quit_signal_handlers() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    g_signal_pipe_read = fds[0];
    g_signal_pipe = fds[1];
    // A writer never waits: a byte that does not fit finds the thread busy with earlier ones.
    ::fcntl(g_signal_pipe, F_SETFL, ::fcntl(g_signal_pipe, F_GETFL) | O_NONBLOCK);
    platform::set_session_loss_sink(on_session_loss);
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void start_quit_signal_thread(WindowCommandSender sender) {
    const int read_end = g_signal_pipe_read;
    if (read_end < 0) return;
    start_detached("signale", [read_end, sender = std::move(sender)] {
        char byte = 0;
        while (true) {
            const auto n = ::read(read_end, &byte, 1);
            if (n == 1) {
                if (byte == kSessionLostByte)
                    quit_for_lost_session(quit_actions(), [](std::string_view line) { log_line(line); });
                else
                    quit_from_tray(sender);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return;
        }
    });
}

}  // namespace reelvane
