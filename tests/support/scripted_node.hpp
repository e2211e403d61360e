// A behaviour-tree leaf that plays a script of tick results, for tests of composites, the
// registry and the runner. What happens to it is counted in a probe the test keeps after the
// node was handed to a tree.
#pragma once
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "behavior_tree/core/context.hpp"
#include "behavior_tree/core/node.hpp"
#include "runtime/cancellation.hpp"

namespace test_support {

struct NodeProbe {
    std::atomic<int> starts{0};
    std::atomic<int> ticks{0};
    std::atomic<int> stops{0};
    std::atomic<int> resets{0};
    // The number of finished on_stop calls (set once the step has returned).
    std::atomic<int> stops_done{0};
};

struct NodeScript {
    NodeScript() = default;
    NodeScript(std::initializer_list<behavior_tree::core::NodeStatus> tick_results) : results(tick_results) {}
    NodeScript& with_details(std::string text) {
        details = std::move(text);
        return *this;
    }
    NodeScript& slow_stop(std::chrono::milliseconds delay, runtime::CancellationToken until = {}) {
        stop_delay = delay;
        release = std::move(until);
        return *this;
    }
    NodeScript& throwing() {
        throw_on_tick = true;
        return *this;
    }

    // Results of the ticks in order; the last one repeats. Empty: Running for ever.
    std::vector<behavior_tree::core::NodeStatus> results;
    std::optional<std::string> details;
    // on_stop waits this long, or until `release` is cancelled.
    std::chrono::milliseconds stop_delay{0};
    runtime::CancellationToken release;
    bool throw_on_tick = false;
};

class ScriptedNode final : public behavior_tree::core::BehaviorNode {
public:
    ScriptedNode(std::string name, NodeScript script, std::shared_ptr<NodeProbe> probe = std::make_shared<NodeProbe>())
        : name_(std::move(name)), script_(std::move(script)), probe_(std::move(probe)) {}

    void on_start(behavior_tree::core::BtContext&) override { ++probe_->starts; }
    behavior_tree::core::NodeStatus tick(behavior_tree::core::BtContext&) override {
        const int index = probe_->ticks++;
        if (script_.throw_on_tick) throw std::runtime_error("scripted tick failure");
        if (script_.results.empty()) return status_ = behavior_tree::core::NodeStatus::Running;
        const auto at = std::min<std::size_t>(static_cast<std::size_t>(index), script_.results.size() - 1);
        return status_ = script_.results[at];
    }
    void on_stop(behavior_tree::core::BtContext&) override {
        ++probe_->stops;
        if (script_.stop_delay.count() > 0) (void)script_.release.wait_for(script_.stop_delay);
        ++probe_->stops_done;
    }
    behavior_tree::core::NodeSnapshot snapshot() const override {
        return {.name = name_, .status = status_, .children = {}, .details = script_.details};
    }
    std::string name() const override { return name_; }
    void reset() override {
        ++probe_->resets;
        status_ = behavior_tree::core::NodeStatus::Idle;
    }

private:
    std::string name_;
    NodeScript script_;
    std::shared_ptr<NodeProbe> probe_;
    behavior_tree::core::NodeStatus status_ = behavior_tree::core::NodeStatus::Idle;
};

}  // namespace test_support
