// Named threads: the OS name is cut to 15 bytes, the full name is kept.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>

#include "base/threads.hpp"

namespace reelvane {
namespace {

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
    t.join();
    EXPECT_EQ(inside, "tw-ton-geraete-lang");
    EXPECT_STREQ(os_name, "tw-ton-geraete-");
}

TEST(ThreadNames, UnnamedThreadsAreQuestionMarks) {
    std::string inside;
    std::atomic<bool> done{false};
    start_detached([&] {
        inside = current_thread_name();
        done = true;
    });
    while (!done) std::this_thread::yield();
    EXPECT_EQ(inside, "?");
}

TEST(ThreadNames, JthreadSeesItsStopRequest) {
    std::atomic<bool> stopped{false};
    {
        auto t = start_jthread("stopper", [&](std::stop_token st) {
            while (!st.stop_requested()) std::this_thread::yield();
            stopped = true;
        });
    }
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace reelvane
