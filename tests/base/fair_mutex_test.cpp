#include "base/fair_mutex.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace reelvane {
namespace {

// The holder that unlocks and locks again at once goes behind the thread
// that was already waiting, so the turns alternate instead of the holder
// keeping the mutex.
TEST(FairMutex, AWaiterGetsTheNextTurnBeforeTheHolderLocksAgain) {
    FairMutex mutex;
    std::vector<char> turns;  // written under the mutex
    mutex.lock();
    std::jthread other([&] {
        mutex.lock();
        turns.push_back('b');
        mutex.unlock();
    });
    while (mutex.waiting() == 0) std::this_thread::yield();
    turns.push_back('a');
    mutex.unlock();
    mutex.lock();
    turns.push_back('a');
    mutex.unlock();
    other.join();
    EXPECT_EQ(turns, (std::vector<char>{'a', 'b', 'a'}));
    EXPECT_EQ(mutex.waiting(), 0u);
}

}  // namespace
}  // namespace reelvane
