#include "app/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/ui_context.hpp"
#include "base/folders.hpp"
#include "base/log.hpp"
#include "platform/local_socket.hpp"

namespace reelvane {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool try_lock(int fd) {
    int rc = 0;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

}  // namespace

InstanceClaim claim_instance(const fs::path& lock_path, std::chrono::milliseconds wait,
                             const std::function<platform::UniqueFd()>& on_busy) {
    platform::UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    // Without a lock file the program runs as if it were alone.
    if (!fd) return {true, {}};
    if (try_lock(fd.get())) return {true, std::move(fd)};
    if (errno != EWOULDBLOCK) return {true, {}};

    platform::UniqueFd answer = on_busy ? on_busy() : platform::UniqueFd{};
    // The running instance may not listen yet (it holds the lock from the
    // start of its start-up): until a request reaches it, it is sent again.
    bool reached = static_cast<bool>(answer);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        constexpr auto kStep = 50ms;
        if (answer) {
            const auto byte = platform::await_one_byte(answer.get(), kStep);
            // The running instance has taken the request: nothing to wait for.
            if (byte && *byte == kShowTakenByte) return {false, {}};
            // It closed without taking it (it is ending): only the lock is left to wait for.
            if (!byte) answer.reset();
        } else {
            std::this_thread::sleep_for(kStep);
            if (!reached && on_busy) {
                answer = on_busy();
                reached = static_cast<bool>(answer);
            }
        }
        // The first instance has ended in the meantime: this one takes over.
        if (try_lock(fd.get())) return {true, std::move(fd)};
    }
    return {false, {}};
}

bool single_instance() {
    const auto lock_path = single_instance_lock_path();
    if (!lock_path) return true;
    auto claim = claim_instance(*lock_path, kSecondStartWait, [] {
        const auto socket = show_window_socket_path();
        return socket ? platform::send_one_byte(*socket, kShowRequestByte) : platform::UniqueFd{};
    });
    // Held until the process ends; the kernel lets go of the lock with it.
    (void)claim.lock.release();
    return claim.run;
}

void serve_show_requests(int listen_fd, const std::function<bool()>& on_show) {
    const uid_t own = ::geteuid();
    while (true) {
        auto peer = platform::accept_local_peer(listen_fd);
        if (!peer) return;
        // Only our own user may bring our window to the front.
        if (peer->uid != own) continue;
        if (!platform::read_one_byte(peer->fd.get(), 1000ms)) continue;
        if (on_show()) (void)platform::write_one_byte(peer->fd.get(), kShowTakenByte);
    }
}

void show_window_listener(std::stop_token stop, WindowControl& window, std::function<void()> show_main_window) {
    const auto path = show_window_socket_path();
    if (!path) return;
    auto listener = platform::listen_local_socket(*path);
    if (!listener) return;
    // A stop ends the wait for the next connection.
    const std::stop_callback wake(stop, [fd = listener->get()] { ::shutdown(fd, SHUT_RDWR); });
    serve_show_requests(listener->get(), [&] {
        if (window.quit_requested()) return false;
        log_line("Zweiter Start: Fenster wird gezeigt");
        if (show_main_window) show_main_window();
        (void)window.sender().try_send(WindowCommand::show);
        request_repaint();
        return true;
    });
}

}  // namespace reelvane
