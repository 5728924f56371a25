#pragma once
// Progress of one running transfer (an upload or the update download): the
// requester creates it and shares it with the worker, which is its only
// writer; the window reads it every frame without a lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace reelvane {

struct TransferProgress {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};  // 0 while the length is not known

    // Two relaxed stores, done first: the window only draws a bar from them.
    void store(std::uint64_t done_bytes, std::uint64_t total_bytes) {
        done.store(done_bytes, std::memory_order_relaxed);
        total.store(total_bytes, std::memory_order_relaxed);
    }
    std::pair<std::uint64_t, std::uint64_t> load() const {
        return {done.load(std::memory_order_relaxed), total.load(std::memory_order_relaxed)};
    }
};

using TransferProgressShare = std::shared_ptr<TransferProgress>;

}  // namespace reelvane
