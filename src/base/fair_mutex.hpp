#pragma once
// A mutex that is handed on in the order it was asked for. std::mutex lets
// a thread that unlocks and locks again at once take it straight back before
// a woken waiter runs: one thread that uses a device back to back (the frame
// loop converting pictures while it is behind) then shuts out the thread that
// needs a short turn now and then (the encoder reading a picture back) for as
// long as it stays behind.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace reelvane {

class FairMutex {
public:
    void lock() {
        std::unique_lock guard(mutex_);
        const std::uint64_t ticket = next_ticket_++;
        turn_.wait(guard, [&] { return serving_ == ticket; });
    }

    void unlock() {
        {
            const std::lock_guard guard(mutex_);
            ++serving_;
        }
        turn_.notify_all();
    }

    // Threads waiting for their turn (beside the holder).
    std::uint64_t waiting() const {
        const std::lock_guard guard(mutex_);
        return next_ticket_ - serving_ - (next_ticket_ > serving_ ? 1 : 0);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace reelvane
