// Named threads: the OS name is cut to 15 bytes, the full name is kept.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>

#include "base/threads.hpp"

namespace reelvane {
namespace {

// The kernel keeps 15 bytes and a terminating zero. "tw-ton-programme" has 16 bytes and loses one.
// In the third name "erkennung-" takes 10 bytes, "ä" and "ö" end at byte 14, and "ü" would need
// bytes 15 and 16, so the cut falls back to 14 bytes instead of leaving half a character.
TEST(ThreadNames, OsNameCutToFifteenBytesOnCodePointBoundary) {
    EXPECT_EQ(os_thread_name("tw-video"), "tw-video");
    EXPECT_EQ(os_thread_name("tw-ton-programme"), "tw-ton-programm");
    EXPECT_EQ(os_thread_name("erkennung-äöüäöü"), "erkennung-äö");  // byte 15 starts "ü"
}

TEST(ThreadNames, FullNameInsideAndCutNameForTheOs) {
    std::string inside;
    char os_name[32] = {};
    auto t = start_thread("tw-ton-geraete-lang", [&] {
        inside = current_thread_name();
        pthread_getname_np(pthread_self(), os_name, sizeof os_name);
    });
    // The join orders the thread's plain writes to inside and os_name before the reads below;
    // neither is atomic.
    t.join();
    EXPECT_EQ(inside, "tw-ton-geraete-lang");
    EXPECT_STREQ(os_name, "tw-ton-geraete-");
}

TEST(ThreadNames, UnnamedThreadsAreQuestionMarks) {
    std::string inside;
    std::atomic<bool> done{false};
    start_detached([&] {
        inside = current_thread_name();
        // Must come last in the body: a detached thread has no join, so this store is what
        // publishes inside to the waiting test.
        done = true;
    });
    while (!done) std::this_thread::yield();
    EXPECT_EQ(inside, "?");
}

TEST(ThreadNames, JthreadSeesItsStopRequest) {
    std::atomic<bool> stopped{false};
    {
        // Nothing asks for a stop or a join here, so leaving the block must do both: the loop ends
        // only on a stop request, and stopped is read right after.
        auto t = start_jthread("stopper", [&](std::stop_token st) {
            while (!st.stop_requested()) std::this_thread::yield();
            stopped = true;
        });
    }
    EXPECT_TRUE(stopped);
}

using namespace std::chrono_literals;

TEST(OwnedThreads, StopThroughTheTokenAndJoin) {
    std::atomic<bool> ended{false};
    OwnedThread t("besitz", [&](std::stop_token st) {
        // sleep_unless_stopped returns true after a full sleep and false once a stop is requested,
        // which ends the loop.
        while (sleep_unless_stopped(st, 1s)) {
        }
        ended = true;
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(t.stop_and_join(5s));
    EXPECT_TRUE(ended);
    // The bound lies below one full sleep of 1 s, so it holds only if the request wakes the
    // sleeper.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 900ms) << "the sleep did not end on the stop request";
    EXPECT_FALSE(t);
    EXPECT_TRUE(t.stop_and_join(0s));  // nothing left to join
}

// A body stuck where no stop request reaches it, as a driver call can be.
TEST(OwnedThreads, OneThatDoesNotEndInTimeIsKeptUntilItHasEnded) {
    ASSERT_EQ(reap_ended_threads(), 0u);
    // Shared and captured by value, since the body goes on running after stuck has been destroyed.
    auto release = std::make_shared<std::atomic<bool>>(false);
    {
        OwnedThread stuck("klemmt", [release](std::stop_token) {
            while (!release->load()) std::this_thread::sleep_for(2ms);
        });
        EXPECT_FALSE(stuck.stop_and_join(20ms));
        EXPECT_FALSE(stuck);
    }
    // The result counts the threads still running after the sweep: 1 while the body hangs, 0 once
    // it has ended.
    EXPECT_EQ(reap_ended_threads(), 1u);
    release->store(true);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (reap_ended_threads() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(reap_ended_threads(), 0u);
}

TEST(OwnedThreads, StartWaitsForTheBodysReadyOrItsEnd) {
    std::atomic<bool> set_up{false};
    auto t = start_owned_thread("bereit", [&](std::stop_token st, const std::function<void()>& ready) {
        // The delay gives a start that does not wait time to return with set_up still false.
        std::this_thread::sleep_for(30ms);
        set_up = true;
        ready();
        while (sleep_unless_stopped(st, 1s)) {
        }
    });
    ASSERT_TRUE(t.has_value()) << t.error();
    EXPECT_TRUE(set_up) << "returned before the body was set up";
    EXPECT_TRUE(t->stop_and_join(5s));

    // A body that gives up before it is set up still ends the wait.
    auto gone = start_owned_thread("aufgegeben", [](std::stop_token, const std::function<void()>&) {});
    ASSERT_TRUE(gone.has_value());
    EXPECT_TRUE(gone->stop_and_join(5s));
}

}  // namespace
}  // namespace reelvane
