#include "base/threads.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "base/crash.hpp"
#include "base/text.hpp"

namespace reelvane {
namespace {

thread_local std::string t_thread_name = "?";

void run_body(const std::string& name, const std::function<void()>& body) {
    set_current_thread_name(name.empty() ? "?" : name);
    prepare_thread_for_crash_reports();
    try {
        body();
    } catch (...) {
        report_uncaught_exception(std::current_exception());
    }
}

}  // namespace

std::string current_thread_name() { return t_thread_name; }

std::string os_thread_name(std::string_view name) { return std::string(cut_to_bytes(name, 15)); }

void set_current_thread_name(std::string_view name) {
    t_thread_name = std::string(name);
    remember_thread_name_for_signals(t_thread_name);
    if (name != "?") pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
}

std::thread start_thread(std::string name, std::function<void()> body) {
    return std::thread([name = std::move(name), body = std::move(body)] { run_body(name, body); });
}

std::jthread start_jthread(std::string name, std::function<void(std::stop_token)> body) {
    return std::jthread([name = std::move(name), body = std::move(body)](std::stop_token st) {
        run_body(name, [&] { body(st); });
    });
}

struct OwnedThread::Ended {
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    bool ended = false;
};

OwnedThread::OwnedThread(std::string name, std::function<void(std::stop_token)> body) : ended_(std::make_shared<Ended>()) {
    thread_ = std::jthread([name = std::move(name), body = std::move(body), ended = ended_](std::stop_token st) {
        run_body(name, [&] { body(st); });
        std::lock_guard lock(ended->mutex);
        ended->ended = true;
        ended->cv.notify_all();
    });
}

OwnedThread::OwnedThread(OwnedThread&& other) noexcept
    : ended_(std::move(other.ended_)), thread_(std::move(other.thread_)) {}

OwnedThread& OwnedThread::operator=(OwnedThread&& other) noexcept {
    if (this != &other) {
        (void)stop_and_join(kThreadEndLimit);
        ended_ = std::move(other.ended_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

OwnedThread::~OwnedThread() { (void)stop_and_join(kThreadEndLimit); }

void OwnedThread::request_stop() noexcept { thread_.request_stop(); }

bool OwnedThread::wait_for(std::chrono::nanoseconds limit) const {
    if (!ended_) return true;
    std::unique_lock lock(ended_->mutex);
    return ended_->cv.wait_for(lock, limit, [&] { return ended_->ended; });
}

bool OwnedThread::stop_and_join(std::chrono::nanoseconds limit) {
    if (!thread_.joinable()) return true;
    thread_.request_stop();
    if (wait_for(limit)) {
        thread_.join();
        ended_.reset();
        return true;
    }
    keep_until_ended(std::move(*this));
    return false;
}

namespace {

struct KeptThreads {
    std::mutex mutex;
    std::vector<OwnedThread> threads;

    // Called under the lock: only ended threads are destroyed, so no destructor waits here.
    std::size_t reap() {
        std::erase_if(threads, [](const OwnedThread& t) { return t.wait_for(std::chrono::nanoseconds(0)); });
        return threads.size();
    }
};

KeptThreads& kept_threads();

// A process that ends through exit (tests, test modes) asks the kept threads
// to stop and joins those that end within the limit; one that does not stays.
void join_kept_threads_at_exit() {
    auto& kept = kept_threads();
    std::lock_guard lock(kept.mutex);
    for (auto& t : kept.threads) t.request_stop();
    const auto deadline = std::chrono::steady_clock::now() + kThreadEndLimit;
    for (auto& t : kept.threads) (void)t.wait_for(std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration(0)));
    kept.reap();
}

KeptThreads& kept_threads() {
    // Never destroyed: its threads may still run when the process ends.
    static auto* kept = [] {
        auto* k = new KeptThreads();
        std::atexit(join_kept_threads_at_exit);
        return k;
    }();
    return *kept;
}

}  // namespace

void keep_until_ended(OwnedThread thread) {
    if (!thread) return;
    auto& kept = kept_threads();
    std::lock_guard lock(kept.mutex);
    kept.reap();
    kept.threads.push_back(std::move(thread));
}

std::size_t reap_ended_threads() {
    auto& kept = kept_threads();
    std::lock_guard lock(kept.mutex);
    return kept.reap();
}

Result<OwnedThread> start_owned_thread(std::string name,
                                       std::function<void(std::stop_token, const std::function<void()>& ready)> body) {
    struct Ready {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        void set() {
            std::lock_guard lock(mutex);
            done = true;
            cv.notify_all();
        }
    };
    auto ready = std::make_shared<Ready>();
    try {
        OwnedThread thread(std::move(name), [body = std::move(body), ready](std::stop_token st) {
            struct SetOnExit {
                Ready& r;
                ~SetOnExit() { r.set(); }  // a body that ends without saying so ends the wait too
            } on_exit{*ready};
            body(st, [&] { ready->set(); });
        });
        std::unique_lock lock(ready->mutex);
        ready->cv.wait(lock, [&] { return ready->done; });
        return thread;
    } catch (const std::system_error& e) {
        return std::unexpected(os_error_text(e.code()));
    }
}

bool sleep_unless_stopped(std::stop_token stop, std::chrono::nanoseconds d) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    (void)cv.wait_for(lock, stop, d, [] { return false; });
    return !stop.stop_requested();
}

void start_detached(std::function<void()> body) { start_thread("?", std::move(body)).detach(); }

void start_detached(std::string name, std::function<void()> body) {
    start_thread(std::move(name), std::move(body)).detach();
}

}  // namespace reelvane
