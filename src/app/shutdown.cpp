#include "app/shutdown.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/log.hpp"
#include "base/threads.hpp"
#include "platform/session_loss.hpp"

namespace reelvane {

namespace {

// The signal pipe; the handler may only write to it. The session's loss
// comes the same way: its reporter may sit inside an Xlib call.
int g_signal_pipe = -1;
int g_signal_pipe_read = -1;

constexpr char kQuitByte = 'q';
constexpr char kSessionLostByte = 'x';
constexpr char kStopByte = 's';  // the thread's owner lets it go

void write_signal_byte(char byte) noexcept {
    const int saved = errno;
    [[maybe_unused]] const auto n = ::write(g_signal_pipe, &byte, 1);
    errno = saved;
}

void on_quit_signal(int) { write_signal_byte(kQuitByte); }

void on_session_loss(platform::SessionLoss) noexcept { write_signal_byte(kSessionLostByte); }

}  // namespace

void quit_for_lost_session(TrayActions& actions, const std::function<void(std::string_view)>& log) {
    log(kSessionLostLine);
    actions.request_quit();
    // The window cannot close itself without its X server: no use waiting for it.
    actions.shutdown_once();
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

QuitSignalThread::QuitSignalThread(TrayActions& actions, WindowCommandSender sender) {
    const int read_end = g_signal_pipe_read;
    if (read_end < 0) return;
    thread_ = start_jthread("signale", [read_end, &actions, sender = std::move(sender)](std::stop_token) {
        char byte = 0;
        while (true) {
            const auto n = ::read(read_end, &byte, 1);
            if (n == 1) {
                if (byte == kStopByte) return;
                if (byte == kSessionLostByte)
                    quit_for_lost_session(actions, [](std::string_view line) { log_line(line); });
                else
                    tray_command(actions, sender, TrayCommand::quit);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return;
        }
    });
}

QuitSignalThread::~QuitSignalThread() {
    if (!thread_.joinable()) return;
    write_signal_byte(kStopByte);
    thread_.join();
}

}  // namespace reelvane
