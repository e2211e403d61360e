// A behaviour-tree node: three blocking steps (start, tick, stop) that the tree's own task
// calls in turn, and three queries. A node is owned by its parent or by its tree's task and is
// never entered twice at once.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value_fwd.hpp"

namespace behavior_tree::core {

struct BtContext;

enum class NodeStatus : std::uint8_t { Success = 0, Failure = 1, Running = 2, Idle = 3 };

// "success", "failure", "running", "idle".
std::string_view to_string(NodeStatus status);

// A node's state at one moment, a deep copy.
struct NodeSnapshot {
    std::string name;
    NodeStatus status = NodeStatus::Idle;
    std::vector<NodeSnapshot> children;
    std::optional<std::string> details;

    bool operator==(const NodeSnapshot&) const = default;
};

// {"name":…,"status":…,"children":[…],"details":text or null}
json::Value to_json(const NodeSnapshot& snapshot);

class BehaviorNode {
public:
    virtual ~BehaviorNode() = default;

    // Once before the first tick; returns at once unless a node has start-up work.
    virtual void on_start(BtContext& context);
    virtual NodeStatus tick(BtContext& context) = 0;
    // Once after the last tick.
    virtual void on_stop(BtContext& context);
    virtual NodeSnapshot snapshot() const = 0;
    virtual std::string name() const = 0;
    // Back to Idle; a composite resets its children too.
    virtual void reset() = 0;
};

}  // namespace behavior_tree::core
