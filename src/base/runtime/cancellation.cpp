#include "runtime/cancellation.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace runtime {

struct CancellationToken::Node {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
    // Weak so a finished child does not live as long as its parent; the strong link points up,
    // so a grandchild stays reachable after the token in between was dropped.
    std::vector<std::weak_ptr<Node>> children;
    std::shared_ptr<Node> parent;
};

CancellationToken::CancellationToken() : node_(std::make_shared<Node>()) {}

CancellationToken CancellationToken::child_token() const {
    auto child = std::make_shared<Node>();
    child->parent = node_;
    std::lock_guard lock(node_->mutex);
    // Checked under the parent's lock, so a concurrent cancel either sees the child or the
    // child is born cancelled.
    if (node_->cancelled) {
        child->cancelled = true;
    } else {
        std::erase_if(node_->children, [](const auto& weak) { return weak.expired(); });
        node_->children.push_back(child);
    }
    return CancellationToken(std::move(child));
}

void CancellationToken::cancel() const {
    std::vector<std::weak_ptr<Node>> children;
    {
        std::lock_guard lock(node_->mutex);
        if (node_->cancelled) return;
        node_->cancelled = true;
        children.swap(node_->children);
    }
    node_->changed.notify_all();
    for (auto& weak : children)
        if (auto child = weak.lock()) CancellationToken(std::move(child)).cancel();
}

bool CancellationToken::is_cancelled() const {
    std::lock_guard lock(node_->mutex);
    return node_->cancelled;
}

bool CancellationToken::wait_for(std::chrono::steady_clock::duration limit) const {
    std::unique_lock lock(node_->mutex);
    return node_->changed.wait_for(lock, limit, [&] { return node_->cancelled; });
}

void CancellationToken::wait() const {
    std::unique_lock lock(node_->mutex);
    node_->changed.wait(lock, [&] { return node_->cancelled; });
}

}  // namespace runtime
