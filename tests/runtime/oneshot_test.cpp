/*
 * Tests a channel for a single value between one sender and one receiver. Either end learns when
 * the other leaves: a waiting receiver is woken with an error, and a send to a departed receiver
 * fails. A value sent but never read is destroyed along with the receiver.
 */
#include "runtime/oneshot.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "runtime/task.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Oneshot, CarriesOneValueAcrossThreads) {
    // A move-only type shows that the value is handed over without being copied.
    auto [tx, rx] = runtime::oneshot<std::unique_ptr<int>>();
    auto sender = runtime::spawn([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(5ms);
        return tx.send(std::make_unique<int>(7));
    });
    auto value = rx.recv();
    ASSERT_TRUE(value);
    EXPECT_EQ(**value, 7);
    EXPECT_TRUE(sender.wait().value());
}

TEST(Oneshot, ASenderThatLeavesWithoutSendingIsReported) {
    auto [tx, rx] = runtime::oneshot<int>();
    // The task's closure owns the sender, so the sender goes away unused when the task is
    // finished, while the receiver is waiting.
    auto leaver = runtime::spawn([tx = std::move(tx)] { std::this_thread::sleep_for(5ms); });
    EXPECT_EQ(rx.recv().error(), "sender dropped");
    EXPECT_TRUE(leaver.wait());
}

TEST(Oneshot, WaitWithALimitThenGetTheValue) {
    auto [tx, rx] = runtime::oneshot<std::string>();
    // Running into the limit does not use up the receiver; the same one gets the value later.
    EXPECT_EQ(rx.recv_for(5ms).error(), "timed out");
    ASSERT_TRUE(tx.send("late"));
    EXPECT_EQ(rx.recv_for(1s), "late");
}

TEST(Oneshot, TheSenderSeesTheReceiverLeave) {
    auto [tx, rx] = runtime::oneshot<int>();
    EXPECT_FALSE(tx.is_closed());
    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    EXPECT_EQ(tx.send(1).error(), "receiver dropped");
}

TEST(Oneshot, AValueSentToAReceiverThatLeavesUnreadIsDestroyed) {
    auto shared = std::make_shared<int>(1);
    {
        auto [tx, rx] = runtime::oneshot<std::shared_ptr<int>>();
        ASSERT_TRUE(tx.send(shared));
        // One reference is held here and one by the unread value in the channel.
        EXPECT_EQ(shared.use_count(), 2);
        { auto gone = std::move(rx); }
        // The sender is still in scope, so it was the receiver's leaving that freed the value.
        EXPECT_EQ(shared.use_count(), 1);
    }
}

}  // namespace
