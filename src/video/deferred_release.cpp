/*
 * Holds references in a queue, each with a due time, and drops them on a thread started by the
 * first hand_over. run() looks only at the front item, so one with a shorter delay still waits for
 * those ahead of it. One mutex guards the queue and is let go around each release, so hand_over
 * and waiting() never wait for a blocking driver.
 */
#include "video/deferred_release.hpp"

#include <system_error>

#include "base/threads.hpp"

namespace reelvane::video {

DeferredRelease::~DeferredRelease() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    // Frees what never reached the thread's queue, in hand-over order.
    std::lock_guard lock(mutex_);
    while (!items_.empty()) items_.pop_front();
}

void DeferredRelease::hand_over(std::shared_ptr<void> leftovers, std::chrono::milliseconds delay) {
    std::shared_ptr<void> unqueued;  // declared first: freed after the lock is let go
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) {
            try {
                thread_ = start_jthread("tw-enc-ende", [this](std::stop_token stop) { run(stop); });
            } catch (const std::system_error&) {
                unqueued = std::move(leftovers);
                return;
            }
        }
        items_.emplace_back(Clock::now() + delay, std::move(leftovers));
    }
    wake_.notify_all();
}

std::size_t DeferredRelease::waiting() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

void DeferredRelease::run(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (true) {
        if (stop.stop_requested()) break;
        if (items_.empty()) {
            wake_.wait(lock, stop, [&] { return !items_.empty(); });
            continue;
        }
        const auto due = items_.front().first;
        if (Clock::now() < due) {
            // The predicate is constantly false: a newly added item goes to the back and cannot
            // change what is due first, so only the due time or a stop request ends this wait.
            wake_.wait_until(lock, stop, due, [] { return false; });
            continue;
        }
        auto item = std::move(items_.front().second);
        items_.pop_front();
        lock.unlock();
        item.reset();  // a release that blocks holds up only this thread
        lock.lock();
    }
    // Stopped: the rest goes now.
    while (!items_.empty()) {
        auto item = std::move(items_.front().second);
        items_.pop_front();
        lock.unlock();
        item.reset();
        lock.lock();
    }
}

}  // namespace reelvane::video
