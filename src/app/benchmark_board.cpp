/*
 * Hands out and replaces the progress reference under one mutex; the running flag is a separate
 * atomic, untouched here.
 */
#include "app/benchmark_board.hpp"

#include <utility>

namespace reelvane {

BenchmarkProgressRef BenchmarkBoard::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

void BenchmarkBoard::set_progress(BenchmarkProgressRef progress) {
    std::lock_guard lock(mutex_);
    progress_ = std::move(progress);
}

}  // namespace reelvane
