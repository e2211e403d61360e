/*
 * Exercises a channel that hands each sent value to all receivers subscribed at that moment. Every
 * receiver reads at its own pace from a buffer of fixed capacity; one that falls too far behind
 * gets an error with the number of missed values and then continues. Receivers see the channel
 * closed once the last sender is gone and the buffered values are read. Moving an endpoint into a
 * short inner block is how the tests drop it early.
 */
#include "runtime/broadcast.hpp"

#include <gtest/gtest.h>

#include "runtime/task.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Broadcast, EveryReceiverSeesWhatWasSentAfterItSubscribed) {
    auto [tx, first] = runtime::broadcast<std::string>(16);
    // The result is the number of receivers the value went to.
    EXPECT_EQ(tx.send("a"), 1u);
    auto second = tx.subscribe();
    EXPECT_EQ(tx.send("b"), 2u);
    EXPECT_EQ(tx.receiver_count(), 2u);

    EXPECT_EQ(first.recv(), "a");
    EXPECT_EQ(first.recv(), "b");
    EXPECT_EQ(second.recv(), "b");
    EXPECT_EQ(second.try_recv().error(), "channel empty");
    EXPECT_EQ(second.recv_for(5ms).error(), "timed out");

    { auto gone = std::move(first); }
    EXPECT_EQ(tx.send("c"), 1u);
}

TEST(Broadcast, ALaggingReceiverIsToldHowManyItMissedAndGoesOn) {
    auto [tx, rx] = runtime::broadcast<int>(2);
    // With room for two, sending 0 to 4 pushes out 0, 1 and 2: the lag is 3 and reading resumes at
    // 3.
    for (int i = 0; i < 5; ++i) tx.send(i);
    auto lag = rx.recv();
    ASSERT_FALSE(lag);
    EXPECT_EQ(lag.error(), "receiver lagged by 3 messages");
    EXPECT_TRUE(runtime::is_lagged(lag.error()));
    EXPECT_EQ(rx.recv(), 3);
    EXPECT_EQ(rx.recv(), 4);
    EXPECT_FALSE(runtime::is_lagged("channel closed"));
}

TEST(Broadcast, ReceiversDrainThenSeeClosedWhenAllSendersAreGone) {
    auto [tx, rx] = runtime::broadcast<int>(4);
    auto copy = tx;
    tx.send(1);
    { auto gone = std::move(tx); }
    copy.send(2);
    { auto gone = std::move(copy); }
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.recv(), 2);
    EXPECT_EQ(rx.recv().error(), "channel closed");
}

TEST(Broadcast, ReceiversOnOtherThreadsGetEverythingInOrder) {
    constexpr int values = 2000;
    // The capacity equals the number of values, so even a reader that starts late cannot lag; a
    // lag error would end its loop early with too small a count.
    auto [tx, rx] = runtime::broadcast<int>(values);
    std::vector<runtime::BroadcastReceiver<int>> receivers;
    receivers.push_back(std::move(rx));
    for (int i = 0; i < 2; ++i) receivers.push_back(tx.subscribe());

    std::vector<runtime::JoinHandle<int>> readers;
    for (auto& r : receivers)
        readers.push_back(runtime::spawn([r = std::move(r)]() mutable {
            int expected = 0;
            while (auto v = r.recv()) {
                if (*v != expected) return -1;
                ++expected;
            }
            return expected;
        }));
    for (int i = 0; i < values; ++i) tx.send(i);
    { auto gone = std::move(tx); }
    // The sender must be gone before these waits, or the readers would block in recv() for good.
    for (auto& reader : readers) EXPECT_EQ(reader.wait(), values);
}

}  // namespace
