// The two owners of short work: a ThreadGroup stops and joins what it
// started, a SerialWorker runs its jobs one after the other and finishes
// what it was handed before it goes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/serial_worker.hpp"
#include "base/thread_group.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;

TEST(ThreadGroup, StopAllEndsSleepersAtOnceAndJoinsThem) {
    std::atomic<int> woken_early{0};
    std::atomic<int> ended{0};
    const auto started = std::chrono::steady_clock::now();
    {
        ThreadGroup group;
        for (int i = 0; i < 5; ++i)
            group.start("schlaf", [&](std::stop_token stop) {
                if (!sleep_unless_stopped(stop, 60s)) woken_early.fetch_add(1);
                ended.fetch_add(1);
            });
        // Threads that already ended are joined as the next one starts.
        for (int i = 0; i < 20; ++i) group.start("kurz", [&](std::stop_token) { ended.fetch_add(1); });
        group.stop_all();
        EXPECT_EQ(ended.load(), 25) << "every thread has ended when stop_all returns";
    }
    EXPECT_EQ(woken_early.load(), 5);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "nobody slept the full minute";
}

// The name the OS lists for the thread (as /proc/self/task shows it), cut to
// its 15 bytes.
TEST(ThreadGroup, ThreadsCarryTheirNameForTheOs) {
    const struct {
        const char* name;
        const char* listed;
    } cases[] = {
        {"alte-kopien", "alte-kopien"},
        {"ein-langer-gruppenname", "ein-langer-grup"},
    };
    ThreadGroup group;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<std::string> listed;
        auto seen = listed.get_future();
        group.start(c.name, [&listed](std::stop_token) {
            std::ifstream comm("/proc/thread-self/comm");
            std::string name;
            std::getline(comm, name);
            listed.set_value(name);
        });
        EXPECT_EQ(seen.get(), c.listed);
    }
}

TEST(ThreadGroup, SleepRunsItsTimeWithoutAStop) {
    std::stop_source never;
    EXPECT_TRUE(sleep_unless_stopped(never.get_token(), 10ms));
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(sleep_unless_stopped(stopped.get_token(), 60s));
}

TEST(SerialWorker, RunsJobsInOrderOneAtATimeAndFinishesThemBeforeItGoes) {
    std::mutex mutex;
    std::vector<int> order;
    std::mutex busy;  // held by the job that runs
    std::atomic<bool> overlapped{false};
    {
        SerialWorker worker("reihe");
        for (int i = 0; i < 50; ++i)
            worker.post([&, i] {
                const std::unique_lock alone(busy, std::try_to_lock);
                if (!alone) overlapped = true;
                std::this_thread::sleep_for(100us);
                std::lock_guard lock(mutex);
                order.push_back(i);
            });
    }
    EXPECT_FALSE(overlapped.load());
    std::vector<int> expected;
    for (int i = 0; i < 50; ++i) expected.push_back(i);
    EXPECT_EQ(order, expected) << "every job handed over ran, in order, before the worker went";
}

TEST(SerialWorker, WaitIdleReturnsOnceEarlierJobsHaveEnded) {
    SerialWorker worker("reihe");
    std::atomic<int> done{0};
    for (int i = 0; i < 10; ++i)
        worker.post([&] {
            std::this_thread::sleep_for(2ms);
            done.fetch_add(1);
        });
    worker.wait_idle();
    EXPECT_EQ(done.load(), 10);
    worker.wait_idle();  // nothing handed over: returns at once
}

}  // namespace
}  // namespace reelvane
