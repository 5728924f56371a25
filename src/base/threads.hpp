#pragma once
// Threads of the program. Every thread we start goes through these helpers so
// that it carries its name (the OS sees at most 15 bytes; the whole name is
// kept for the log and crash lines) and so that an exception leaving its body
// becomes one crash line in the log and ends only that thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "base/errors.hpp"

namespace reelvane {

// Name of the calling thread: its full name, "main" for the main thread,
// "?" for a thread started without a name.
std::string current_thread_name();

// Names the calling thread (used by main for "main").
void set_current_thread_name(std::string_view name);

// The name the OS gets: the first 15 bytes, cut on a UTF-8 boundary.
std::string os_thread_name(std::string_view name);

std::thread start_thread(std::string name, std::function<void()> body);
std::jthread start_jthread(std::string name, std::function<void(std::stop_token)> body);

// How long an owner waits for its thread to end by default.
inline constexpr std::chrono::seconds kThreadEndLimit{3};

// A named thread that one owner stops through its stop token and joins. Its
// end can be waited for with a limit; a thread that does not end in time is
// kept (keep_until_ended) and joined once it has ended, never detached.
class OwnedThread {
public:
    OwnedThread() = default;
    // Throws std::system_error when the thread cannot be started.
    OwnedThread(std::string name, std::function<void(std::stop_token)> body);
    OwnedThread(OwnedThread&&) noexcept;
    OwnedThread& operator=(OwnedThread&&) noexcept;  // the old thread as by the destructor
    ~OwnedThread();  // stop_and_join(kThreadEndLimit)

    explicit operator bool() const noexcept { return thread_.joinable(); }
    void request_stop() noexcept;
    // Whether the body has returned, waiting at most `limit` for it.
    bool wait_for(std::chrono::nanoseconds limit) const;
    // Asks the thread to stop and joins it when it ends within `limit`; one
    // that does not is handed to keep_until_ended. Whether it was joined.
    bool stop_and_join(std::chrono::nanoseconds limit);

private:
    struct Ended;
    std::shared_ptr<Ended> ended_;
    std::jthread thread_;
};

// Keeps a thread that did not end when its owner gave up waiting: it may
// only touch what it owns. It is joined once it has ended, at the next call
// of either function; a process that ends with one still running ends it.
void keep_until_ended(OwnedThread thread);
// Joins the kept threads that have ended; how many still run.
std::size_t reap_ended_threads();

// Starts `body` on a new thread named `name` and waits until the body says
// that it is set up (calls `ready`) or has ended. The error text when the
// thread cannot be started.
Result<OwnedThread> start_owned_thread(std::string name,
                                       std::function<void(std::stop_token, const std::function<void()>& ready)> body);

// Sleeps for `d` unless a stop is requested first; false when it was.
bool sleep_unless_stopped(std::stop_token stop, std::chrono::nanoseconds d);

// Unnamed helper threads ("?" in crash lines); the handle is dropped.
void start_detached(std::function<void()> body);
void start_detached(std::string name, std::function<void()> body);

}  // namespace reelvane
