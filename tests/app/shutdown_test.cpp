// The shut-down guard: its body runs once, however many threads reach it at
// the same moment, and nobody returns before it has finished.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/shutdown.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;

TEST(OnceGuard, RacingCallersRunTheBodyOnceAndWaitForIt) {
    std::atomic<int> runs{0};
    std::atomic<bool> finished{false};
    OnceGuard guard([&] {
        runs.fetch_add(1);
        std::this_thread::sleep_for(50ms);
        finished = true;
    });
    std::atomic<int> returned_early{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&] {
            while (!go) std::this_thread::yield();
            guard.run();
            if (!finished) returned_early.fetch_add(1);
        });
    go = true;
    for (auto& t : callers) t.join();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(returned_early, 0);
    guard.run();
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace reelvane
