#pragma once
// One running instance per user. The running instance holds an flock on
// "Tarnwick-Einzelinstanz.lock" for its whole life (never inherited by a
// child: the descriptor is close-on-exec). A second start asks it through the
// socket "Tarnwick-FensterZeigen.sock" to show its window, waits up to 5 s
// for the lock in case the first one is just ending, and otherwise gives up.

#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>

#include "core/window_commands.hpp"
#include "platform/unique_fd.hpp"

namespace reelvane {

inline constexpr std::chrono::milliseconds kSecondStartWait{5000};
inline constexpr unsigned char kShowRequestByte = 's';

struct InstanceClaim {
    bool run = false;           // this process may run as the one instance
    platform::UniqueFd lock;    // empty when the lock file could not be opened (no guard)
};

// Takes the lock, or, when another process holds it, runs on_busy once and
// waits up to `wait` for it.
InstanceClaim claim_instance(const std::filesystem::path& lock_path, std::chrono::milliseconds wait,
                             const std::function<void()>& on_busy);

// The program's check: the lock in the runtime folder, the show request to
// the running instance. The lock is kept until the process ends.
bool single_instance();

// Serves show requests on a bound socket until it breaks: on_show runs once
// per request of our own user.
void serve_show_requests(int listen_fd, const std::function<void()>& on_show);

// Body of the listener thread: each request shows the window, sends Show on
// the channel and asks for a repaint. Without a socket it ends at once; a
// stop request ends it.
void show_window_listener(std::stop_token stop, WindowCommandSender sender, std::function<void()> show_main_window);

}  // namespace reelvane
