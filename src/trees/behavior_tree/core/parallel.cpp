/*
 * Ticks child nodes one after another on the caller's thread and folds their results into one
 * status, kept for snapshots until the next tick or a reset. Start, stop and reset go to every
 * child in list order.
 */
#include "behavior_tree/core/parallel.hpp"

#include "behavior_tree/core/context.hpp"

namespace behavior_tree::core {

Parallel::Parallel(std::string name, std::vector<std::unique_ptr<BehaviorNode>> children)
    : name_(std::move(name)), children_(std::move(children)) {}

void Parallel::on_start(BtContext& context) {
    for (auto& child : children_) child->on_start(context);
}

NodeStatus Parallel::tick(BtContext& context) {
    // Checked once per tick, before any child, so cancellation fails even a node without children.
    if (context.cancel.is_cancelled()) return status_ = NodeStatus::Failure;
    // Counted afresh each tick: a child that succeeded earlier is ticked again and must succeed
    // again. Two successes and one Running among three children give Running.
    std::size_t successes = 0;
    for (auto& child : children_) {
        switch (child->tick(context)) {
            case NodeStatus::Failure: return status_ = NodeStatus::Failure;
            case NodeStatus::Success: ++successes; break;
            case NodeStatus::Running:
            case NodeStatus::Idle: break;
        }
    }
    return status_ = successes == children_.size() ? NodeStatus::Success : NodeStatus::Running;
}

void Parallel::on_stop(BtContext& context) {
    for (auto& child : children_) child->on_stop(context);
}

NodeSnapshot Parallel::snapshot() const {
    NodeSnapshot out{.name = name_, .status = status_, .children = {}, .details = std::nullopt};
    out.children.reserve(children_.size());
    for (const auto& child : children_) out.children.push_back(child->snapshot());
    return out;
}

void Parallel::reset() {
    status_ = NodeStatus::Idle;
    for (auto& child : children_) child->reset();
}

}  // namespace behavior_tree::core
