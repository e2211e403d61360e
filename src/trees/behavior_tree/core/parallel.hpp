// Parallel: runs several behaviours as one tree. Each tick visits every child in order, one
// after another; the first Failure ends the tick, and the node succeeds only when every child
// succeeded in the same tick (no children: always Success).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "behavior_tree/core/node.hpp"

namespace behavior_tree::core {

class Parallel final : public BehaviorNode {
public:
    Parallel(std::string name, std::vector<std::unique_ptr<BehaviorNode>> children);

    void on_start(BtContext& context) override;
    NodeStatus tick(BtContext& context) override;
    void on_stop(BtContext& context) override;
    NodeSnapshot snapshot() const override;
    std::string name() const override { return name_; }
    void reset() override;

private:
    std::string name_;
    std::vector<std::unique_ptr<BehaviorNode>> children_;
    NodeStatus status_ = NodeStatus::Idle;
};

}  // namespace behavior_tree::core
