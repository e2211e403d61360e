/*
 * Queues calls by key under one mutex; a key present in the map, even with an empty queue, means
 * its lane is being run.
 */
#include "app/call_lanes.hpp"

namespace app {

bool CallLanes::enter(const std::string& key, Call& call) {
    std::lock_guard lock(mutex_);
    auto [lane, idle] = running_.try_emplace(key);
    if (!idle) lane->second.push_back(std::move(call));
    return idle;
}

std::optional<CallLanes::Call> CallLanes::next(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto lane = running_.find(key);
    if (lane == running_.end()) return std::nullopt;
    if (lane->second.empty()) {
        // Erased under the same lock as the emptiness check, so no call can queue behind a runner
        // that has just stopped.
        running_.erase(lane);
        return std::nullopt;
    }
    Call call = std::move(lane->second.front());
    lane->second.pop_front();
    return call;
}

}  // namespace app
