#pragma once
// "tw-enc-ende": what an encoder leaves behind (its codec context, and with
// it the driver's objects) is freed two seconds after the encoder is
// dropped, on a thread of its own, so that a driver that blocks in its final
// release does not stall the capture loop that rebuilds the encoder. One per
// recording, owned by its video thread: dropping it frees whatever is still
// waiting at once and joins the thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace reelvane::video {

class DeferredRelease {
public:
    static constexpr std::chrono::milliseconds kDelay{2000};

    DeferredRelease() = default;
    ~DeferredRelease();
    DeferredRelease(const DeferredRelease&) = delete;
    DeferredRelease& operator=(const DeferredRelease&) = delete;

    // Frees `leftovers` (drops this reference) `delay` from now. Starts the
    // thread on first use; when it cannot start, the reference is dropped here.
    void hand_over(std::shared_ptr<void> leftovers, std::chrono::milliseconds delay = kDelay);
    // Items still waiting (for the tests).
    std::size_t waiting() const;

private:
    using Clock = std::chrono::steady_clock;
    void run(const std::stop_token& stop);

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::pair<Clock::time_point, std::shared_ptr<void>>> items_;  // in hand-over order
    std::jthread thread_;  // last: joined before the queue goes
};

}  // namespace reelvane::video
