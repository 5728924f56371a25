#pragma once
// One running instance per user. The running instance holds an flock on
// "Tarnwick-Einzelinstanz.lock" for its whole life (never inherited by a
// child: the descriptor is close-on-exec). A second start asks it through the
// socket "Tarnwick-FensterZeigen.sock" to show its window. The instance
// answers once it has taken the request, and the second start ends at once.
// Without that answer (an instance that is just ending does not give it) the
// second start waits up to 5 s for the lock, to run in the leaving one's
// place, and otherwise gives up.

#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>

#include "app/window_control.hpp"
#include "core/window_commands.hpp"
#include "platform/unique_fd.hpp"

namespace reelvane {

inline constexpr std::chrono::milliseconds kSecondStartWait{5000};
inline constexpr unsigned char kShowRequestByte = 's';
inline constexpr unsigned char kShowTakenByte = 'k';

struct InstanceClaim {
    bool run = false;           // this process may run as the one instance
    platform::UniqueFd lock;    // empty when the lock file could not be opened (no guard)
};

// Takes the lock, or, when another process holds it, runs on_busy once and
// waits up to `wait` for it. on_busy asks the holder and returns the
// connection on which its answer comes (empty when no one could be asked):
// kShowTakenByte there ends the wait at once, without the lock.
InstanceClaim claim_instance(const std::filesystem::path& lock_path, std::chrono::milliseconds wait,
                             const std::function<platform::UniqueFd()>& on_busy);

// The program's check: the lock in the runtime folder, the show request to
// the running instance. The lock is kept until the process ends.
bool single_instance();

// Serves show requests on a bound socket until it breaks: on_show runs once
// per request of our own user, and when it has taken the request (true) the
// asker gets kShowTakenByte.
void serve_show_requests(int listen_fd, const std::function<bool()>& on_show);

// Body of the listener thread: each request shows the window, sends Show on
// the channel and asks for a repaint. Without a socket it ends at once; a
// stop request ends it. Once a quit has been asked for, requests are left
// unanswered: the second start then waits for this instance to end and runs
// in its place.
void show_window_listener(std::stop_token stop, WindowControl& window, std::function<void()> show_main_window);

}  // namespace reelvane
