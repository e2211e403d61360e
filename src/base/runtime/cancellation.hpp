// CancellationToken: a shared flag in a tree. Cancelling a token cancels every token made from
// it with child_token(), never its parent or siblings. Copies share one flag. Periodic loops:
//   while (!token.wait_for(50ms)) tick();
#pragma once
#include <chrono>
#include <memory>

namespace runtime {

class CancellationToken {
public:
    CancellationToken();

    // A new token that is cancelled with this one (already cancelled if this one is).
    CancellationToken child_token() const;
    void cancel() const;
    bool is_cancelled() const;
    // Waits up to `limit`; true as soon as the token is cancelled, false when the time ran out.
    bool wait_for(std::chrono::steady_clock::duration limit) const;
    // Waits until the token is cancelled.
    void wait() const;

private:
    struct Node;
    explicit CancellationToken(std::shared_ptr<Node> node) : node_(std::move(node)) {}
    std::shared_ptr<Node> node_;
};

}  // namespace runtime
