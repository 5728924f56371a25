// The thread channel: order, disconnection on both ends, bounded capacity.

#include <gtest/gtest.h>

#include <thread>

#include "base/channel.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;

// Drives both ends of a channel, on one thread where short timeouts are enough and with producer
// threads where blocking matters. Queued values come out before a disconnect is reported. An end
// counts as gone when its last handle is destroyed, which the tests force by moving the handle
// into a scope that closes at once.
TEST(Channel, KeepsOrderAndReportsDisconnectAfterDrain) {
    auto [tx, rx] = make_channel<int>();
    auto tx2 = tx;
    EXPECT_TRUE(tx.try_send(1));
    EXPECT_TRUE(tx2.try_send(2));
    int v = 0;
    EXPECT_EQ(rx.recv_for(v, 0ms), RecvStatus::value);
    EXPECT_EQ(v, 1);
    { auto gone = std::move(tx); }
    EXPECT_EQ(rx.recv_for(v, 1ms), RecvStatus::value);  // one sender is still there
    EXPECT_EQ(v, 2);
    EXPECT_EQ(rx.recv_for(v, 1ms), RecvStatus::timeout);
    { auto gone = std::move(tx2); }
    EXPECT_EQ(rx.recv_for(v, 1s), RecvStatus::disconnected);
    EXPECT_FALSE(rx.recv().has_value());
}

TEST(Channel, SendFailsOnceReceiverIsGone) {
    auto [tx, rx] = make_channel<int>();
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.try_send(1));
    EXPECT_EQ(tx.offer(1), SendStatus::disconnected);
    EXPECT_FALSE(tx.send(1));
}

TEST(Channel, BoundedRefusesWhenFullAndSendWaitsForRoom) {
    auto [tx, rx] = make_channel<int>(2);
    EXPECT_TRUE(tx.try_send(1));
    EXPECT_TRUE(tx.try_send(2));
    EXPECT_FALSE(tx.try_send(3));
    EXPECT_EQ(tx.offer(3), SendStatus::full);  // full, not gone: the mixer logs these apart
    std::thread producer([tx = tx] { EXPECT_TRUE(tx.send(3)); });
    // Gives the producer time to block on the full queue. The checks below hold even if it starts
    // late, since its send then finds room after the drain.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(rx.drain().size(), 2u);
    producer.join();
    EXPECT_EQ(rx.try_recv(), 3);
}

TEST(Channel, ManyProducersLoseNothing) {
    auto [tx, rx] = make_channel<int>(16);
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([tx = tx] {
            for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.send(i));
        });
    { auto gone = std::move(tx); }
    long sum = 0;
    int count = 0;
    // Ends only when the queue is empty and the last sender is gone, so the copy held by this
    // thread had to go first or the loop would wait forever.
    while (auto v = rx.recv()) {
        sum += *v;
        ++count;
    }
    for (auto& t : producers) t.join();
    EXPECT_EQ(count, 4000);
    // Each producer sends 0 to 999, which adds up to 499500, so four give 1998000.
    EXPECT_EQ(sum, 4L * 999 * 1000 / 2);
}

}  // namespace
}  // namespace reelvane
