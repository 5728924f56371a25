#pragma once
// The automatic quality's run: whether one is in progress (no recording
// then) and the progress record of the latest, which the settings page reads.

#include <atomic>
#include <mutex>

#include "core/benchmark_progress.hpp"

namespace reelvane {

class BenchmarkBoard {
public:
    BenchmarkProgressRef progress() const;
    void set_progress(BenchmarkProgressRef progress);
    bool running() const { return running_.load(); }
    // False when a run is already in progress.
    bool begin() {
        bool expected = false;
        return running_.compare_exchange_strong(expected, true);
    }
    void end() { running_.store(false); }

private:
    mutable std::mutex mutex_;
    BenchmarkProgressRef progress_;  // the latest run; kept after it ends
    std::atomic<bool> running_{false};
};

}  // namespace reelvane
