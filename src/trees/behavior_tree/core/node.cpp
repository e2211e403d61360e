/*
 * Converts node snapshots, children included, into JSON and gives nodes without start-up or
 * clean-up work empty defaults for those steps.
 */
#include "behavior_tree/core/node.hpp"

#include "json/value.hpp"

namespace behavior_tree::core {

std::string_view to_string(NodeStatus status) {
    switch (status) {
        case NodeStatus::Success: return "success";
        case NodeStatus::Failure: return "failure";
        case NodeStatus::Running: return "running";
        case NodeStatus::Idle: return "idle";
    }
    // Reached only by a value outside the enumeration, which then reads as idle.
    return "idle";
}

json::Value to_json(const NodeSnapshot& snapshot) {
    json::Value children = json::Value::array();
    for (const auto& child : snapshot.children) children.push_back(to_json(child));
    json::Value out = json::Value::object();
    out["name"] = snapshot.name;
    out["status"] = to_string(snapshot.status);
    out["children"] = std::move(children);
    // Absent details become null, while an empty text stays an empty string.
    out["details"] = snapshot.details ? json::Value(*snapshot.details) : json::Value(nullptr);
    return out;
}

void BehaviorNode::on_start(BtContext&) {}

void BehaviorNode::on_stop(BtContext&) {}

}  // namespace behavior_tree::core
