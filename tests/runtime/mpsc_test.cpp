/*
 * Exercises a queue with many senders and one receiver, bounded or unbounded. Senders are copied
 * into tasks; a blocking send waits for room, while try_send and send_for give up with an error.
 * The channel closes when the last sender goes, when the receiver goes or when it calls close().
 * Values already queued can still be read after the first and the last of these, but are destroyed
 * with a receiver that goes. The final test combines the queue with one-shot replies.
 */
#include "runtime/mpsc.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/oneshot.hpp"
#include "runtime/task.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Mpsc, ValuesArriveInOrderAndAreDrainedBeforeClosed) {
    auto [tx, rx] = runtime::mpsc::channel<int>(8);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(tx.send(i));
    { auto gone = std::move(tx); }  // the last sender leaves with five values queued
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rx.recv(), i);
    EXPECT_EQ(rx.recv().error(), "channel closed");
    EXPECT_EQ(rx.try_recv().error(), "channel closed");
    // A closed channel is reported at once instead of after the second has passed.
    EXPECT_EQ(rx.recv_for(1s).error(), "channel closed");
}

TEST(Mpsc, TheChannelStaysOpenWhileAnyCopyOfTheSenderLives) {
    auto [tx, rx] = runtime::mpsc::channel<int>(1);
    auto second = tx;
    { auto first = std::move(tx); }
    EXPECT_EQ(rx.try_recv().error(), "channel empty");
    ASSERT_TRUE(second.send(1));
    EXPECT_EQ(rx.recv(), 1);
}

TEST(Mpsc, SendWaitsWhileABoundedChannelIsFull) {
    auto [tx, rx] = runtime::mpsc::channel<int>(2);
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx.send(2));
    // The timed-out 3 is not queued; the later send supplies the only 3 received below.
    EXPECT_EQ(tx.send_for(3, 10ms).error(), "timed out");

    std::atomic<bool> sent{false};
    auto blocked = runtime::spawn([&, tx]() mutable {
        auto result = tx.send(3);
        sent = true;
        return result;
    });
    // Gives the task time to reach the full queue and block there.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(sent) << "no room yet";
    // Taking 1 frees a slot and lets the blocked send finish; its 3 still comes after the 2 queued
    // earlier.
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_TRUE(blocked.wait());
    EXPECT_TRUE(sent);
    EXPECT_EQ(rx.recv(), 2);
    EXPECT_EQ(rx.recv(), 3);
}

TEST(Mpsc, TrySendKeepsTheValueWhenItCannotSend) {
    auto [tx, rx] = runtime::mpsc::channel<std::string>(1);
    std::string first = "first", second = "second";
    ASSERT_TRUE(tx.try_send(std::move(first)));
    // std::move only casts, and the value is taken only when it can be queued. On a full channel
    // the string therefore remains with the caller, who may try again.
    auto full = tx.try_send(std::move(second));
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "channel full");
    EXPECT_EQ(second, "second");
    EXPECT_EQ(rx.try_recv(), "first");
    EXPECT_EQ(rx.try_recv().error(), "channel empty");
    EXPECT_EQ(rx.recv_for(5ms).error(), "timed out");
}

TEST(Mpsc, SendToADroppedReceiverFails) {
    auto [tx, rx] = runtime::mpsc::channel<int>(1);
    ASSERT_TRUE(tx.send(1));
    EXPECT_FALSE(tx.is_closed());

    auto blocked = runtime::spawn([tx]() mutable { return tx.send(2); });  // waits: full
    std::this_thread::sleep_for(20ms);
    { auto gone = std::move(rx); }
    EXPECT_EQ(blocked.wait().error(), "channel closed") << "a waiting sender wakes up";
    EXPECT_TRUE(tx.is_closed());
    EXPECT_EQ(tx.send(3).error(), "channel closed");
    int kept = 4;
    EXPECT_EQ(tx.try_send(std::move(kept)).error(), "channel closed");

    // A default-made sender belongs to no channel and behaves like one whose receiver is gone.
    runtime::mpsc::Sender<int> unconnected;
    EXPECT_EQ(unconnected.send(1).error(), "channel closed");
}

TEST(Mpsc, CloseRefusesSendsButKeepsWhatIsQueued) {
    auto [tx, rx] = runtime::mpsc::unbounded_channel<int>();
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx.send(2));
    // Unlike dropping the receiver, this keeps the two queued values readable. Afterwards the
    // channel counts as closed even though a sender is still alive.
    rx.close();
    EXPECT_EQ(tx.send(3).error(), "channel closed");
    EXPECT_EQ(rx.size(), 2u);
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.recv(), 2);
    EXPECT_EQ(rx.recv().error(), "channel closed") << "closed although a sender lives";
}

TEST(Mpsc, AnUnboundedChannelNeverWaits) {
    auto [tx, rx] = runtime::mpsc::unbounded_channel<int>();
    for (int i = 0; i < 100000; ++i) ASSERT_TRUE(tx.try_send(int(i)));
    EXPECT_EQ(rx.size(), 100000u);
}

TEST(Mpsc, ManyProducersLoseNothingAndKeepTheirOwnOrder) {
    constexpr int producers = 4, per_producer = 2000;
    // Room for 8 against 8000 values in all, so the producers have to wait for the receiver again
    // and again.
    auto [tx, rx] = runtime::mpsc::channel<std::pair<int, int>>(8);
    std::vector<runtime::JoinHandle<void>> handles;
    for (int p = 0; p < producers; ++p)
        handles.push_back(runtime::spawn([p, tx]() mutable {
            for (int i = 0; i < per_producer; ++i) ASSERT_TRUE(tx.send({p, i}));
        }));
    { auto gone = std::move(tx); }

    std::vector<int> next(producers, 0);
    int received = 0;
    // Ends when the producers' copies of the sender are gone, the original having been dropped
    // above.
    while (auto item = rx.recv()) {
        auto [p, i] = *item;
        // Values of different producers may interleave, but those of one producer must arrive as
        // 0, 1, 2 and so on.
        ASSERT_EQ(i, next[p]) << "producer " << p;
        ++next[p];
        ++received;
    }
    EXPECT_EQ(received, producers * per_producer);
    for (auto& h : handles) EXPECT_TRUE(h.wait());
}

// The storage-broker shape: requests carry a one-shot reply. A broker that ends with requests
// still queued must not leave their requesters waiting.
TEST(Mpsc, DroppingTheReceiverReleasesTheRepliesOfQueuedRequests) {
    struct Request {
        int n;
        runtime::OneshotSender<int> reply;
    };
    // Large enough for all ten requests, so no requester blocks in send().
    auto [tx, rx] = runtime::mpsc::channel<Request>(100);
    std::vector<runtime::JoinHandle<Result<int>>> requesters;
    for (int i = 0; i < 10; ++i)
        requesters.push_back(runtime::spawn([i, tx]() mutable -> Result<int> {
            auto [reply_tx, reply_rx] = runtime::oneshot<int>();
            // The reply sender moves into the request. If the request is destroyed unanswered,
            // that sender goes with it and the recv() below returns an error instead of waiting.
            if (auto sent = tx.send(Request{i, std::move(reply_tx)}); !sent) return err(sent.error());
            return reply_rx.recv();
        }));
    // Answer the first request, then end with the rest queued.
    auto first = rx.recv();
    ASSERT_TRUE(first);
    // The receiver may leave only once the other nine are queued. A request sent later would fail
    // with "channel closed" and be counted neither as answered nor as dropped.
    ASSERT_TRUE(first->reply.send(first->n * 10));
    while (rx.size() < 9) std::this_thread::sleep_for(1ms);
    { auto gone = std::move(rx); }

    int answered = 0, dropped = 0;
    for (auto& r : requesters) {
        // Two layers: the outer Result says whether the task ended normally, the inner one carries
        // the reply or its error.
        auto result = r.wait();
        ASSERT_TRUE(result);
        if (*result)
            ++answered;
        else if (result->error() == "sender dropped")
            ++dropped;
    }
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(dropped, 9);
}

}  // namespace
