/*
 * Checks tokens that form a tree: cancelling one sets it, its copies and its descendants, while
 * its parent and siblings stay untouched. A token's wait_for() doubles as an interruptible sleep,
 * returning true when cancelled and false when the limit passes, which is what the periodic loop
 * is built on. Tasks take tokens by value, since copies share the same flag.
 */
#include "runtime/cancellation.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/task.hpp"

namespace {

using namespace std::chrono_literals;

TEST(CancellationToken, CancelReachesTheWholeSubtreeOnly) {
    runtime::CancellationToken root;
    auto branch = root.child_token();
    auto leaf = branch.child_token();
    auto sibling = root.child_token();
    auto copy = branch;

    branch.cancel();
    EXPECT_TRUE(branch.is_cancelled());
    EXPECT_TRUE(copy.is_cancelled()) << "copies share one flag";
    EXPECT_TRUE(leaf.is_cancelled());
    EXPECT_FALSE(root.is_cancelled());
    EXPECT_FALSE(sibling.is_cancelled());

    EXPECT_TRUE(branch.child_token().is_cancelled()) << "born cancelled";
    root.cancel();
    EXPECT_TRUE(sibling.is_cancelled());
    root.cancel();  // twice is harmless
}

TEST(CancellationToken, WaitForTimesOutOrReturnsEarlyOnCancel) {
    runtime::CancellationToken token;
    EXPECT_FALSE(token.wait_for(10ms));

    auto child = token.child_token();
    // The child waits while its parent is cancelled, so the wake-up has to travel down the tree to
    // a blocked thread.
    auto waiter = runtime::spawn([child] {
        auto start = std::chrono::steady_clock::now();
        bool cancelled = child.wait_for(60s);
        return std::make_pair(cancelled, std::chrono::steady_clock::now() - start);
    });
    std::this_thread::sleep_for(20ms);
    token.cancel();
    auto [cancelled, waited] = *waiter.wait();
    EXPECT_TRUE(cancelled);
    EXPECT_LT(waited, 30s) << "woken by the cancel, not by the limit";
    // Once cancelled, even a zero limit reports true: the flag counts before the timeout.
    EXPECT_TRUE(token.wait_for(0ms));
}

TEST(CancellationToken, APeriodicLoopTicksUntilCancelled) {
    runtime::CancellationToken token;
    std::atomic<int> ticks{0};
    auto loop = runtime::spawn([&, token] {
        while (!token.wait_for(2ms)) ++ticks;
    });
    while (ticks < 3) std::this_thread::sleep_for(1ms);
    token.cancel();
    // The loop must have ended before the count is taken, or a last tick could land between the
    // two readings.
    EXPECT_TRUE(loop.wait_for(30s).has_value());
    int after = ticks;
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ticks.load(), after);
}

TEST(CancellationToken, ChildrenMadeWhileCancellingAreAllCancelled) {
    runtime::CancellationToken root;
    std::vector<runtime::JoinHandle<std::vector<runtime::CancellationToken>>> makers;
    for (int t = 0; t < 4; ++t)
        makers.push_back(runtime::spawn([root] {
            std::vector<runtime::CancellationToken> made;
            // The middle token is a temporary that dies at once, so the cancel has to reach the
            // grandchild without anyone holding its parent.
            for (int i = 0; i < 500; ++i) made.push_back(root.child_token().child_token());
            return made;
        }));
    // Lets the cancel fall among the creations where timing allows. Tokens made before it are
    // reached by it, and those made after it are born cancelled, so the check below holds for
    // either.
    std::this_thread::sleep_for(1ms);
    root.cancel();
    for (auto& maker : makers) {
        auto made = maker.wait();
        ASSERT_TRUE(made);
        for (auto& token : *made) ASSERT_TRUE(token.is_cancelled());
    }
}

}  // namespace
