#include "app/shutdown.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/threads.hpp"

namespace reelvane {

namespace {

// The signal pipe; the handler may only write to it.
int g_signal_pipe = -1;
int g_signal_pipe_read = -1;

constexpr char kQuitByte = 'q';
constexpr char kStopByte = 's';  // the thread's owner lets it go

void on_quit_signal(int) {
    const int saved = errno;
    const char byte = kQuitByte;
    [[maybe_unused]] const auto n = ::write(g_signal_pipe, &byte, 1);
    errno = saved;
}

}  // namespace

void install_quit_signal_handlers() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    g_signal_pipe_read = fds[0];
    g_signal_pipe = fds[1];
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
    const char byte = kStopByte;
    [[maybe_unused]] const auto n = ::write(g_signal_pipe, &byte, 1);
    thread_.join();
}

}  // namespace reelvane
