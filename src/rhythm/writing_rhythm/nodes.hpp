// The writing-rhythm extension's behaviour nodes. Three of them work on a task of their own
// and only report how it stands when ticked; the exit-save node works when it is stopped.
//
//   PeriodicFlushAction        flushes the active chunk under the last project id every interval
//   ActivityAggregationAction  once: project id, lock "db:stats:<id>", five steps, flush
//   EditorPeriodicSaveAction   asks the UI to save every interval
//   EditorExitSaveAction       asks the UI to save when the state is left (not while exiting)
//
// Aborting a node's task cancels the task's own abort token and joins it, so an aborted task
// never leaves the save lock or a resource lock behind: a flush under way finishes first.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "behavior_tree/core/context.hpp"
#include "behavior_tree/core/node.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/task.hpp"

namespace writing_rhythm {
class WritingRhythmManager;
}

namespace writing_rhythm::nodes {

using behavior_tree::core::BtContext;
using behavior_tree::core::NodeSnapshot;
using behavior_tree::core::NodeStatus;

// A node's background task with the token that aborts it.
class NodeTask {
public:
    NodeTask() = default;
    NodeTask(const NodeTask&) = delete;
    NodeTask& operator=(const NodeTask&) = delete;
    ~NodeTask() { abort(); }

    // Runs `body` with `abort`, the token that abort() cancels (a child of the tree's token
    // when the tree's cancellation should end the task too).
    void start(runtime::CancellationToken abort, std::function<void(const runtime::CancellationToken& abort)> body);
    bool held() const { return handle_.has_value(); }
    // Held and not yet ended.
    bool alive() const { return handle_ && !handle_->is_finished(); }
    // Drops the handle; a task still running is told to stop and waited for.
    void abort();

private:
    runtime::CancellationToken abort_;
    std::optional<runtime::JoinHandle<void>> handle_;
};

class PeriodicFlushAction final : public behavior_tree::core::BehaviorNode {
public:
    static std::unique_ptr<PeriodicFlushAction> create(std::shared_ptr<WritingRhythmManager> manager,
                                                       std::uint64_t interval_seconds);
    PeriodicFlushAction(std::shared_ptr<WritingRhythmManager> manager, std::chrono::milliseconds interval);

    void on_start(BtContext& context) override;
    NodeStatus tick(BtContext& context) override;
    void on_stop(BtContext& context) override;
    NodeSnapshot snapshot() const override;
    std::string name() const override { return "PeriodicFlushAction"; }
    void reset() override { task_.abort(); }

private:
    struct FlushRecord {
        std::atomic<std::uint64_t> count{0};
        mutable std::shared_mutex mutex;
        std::optional<std::chrono::steady_clock::time_point> last;
    };
    std::shared_ptr<WritingRhythmManager> manager_;
    std::chrono::milliseconds interval_;
    std::shared_ptr<FlushRecord> record_ = std::make_shared<FlushRecord>();
    NodeTask task_;
};

// How long the aggregation waits: between project-id lookups, for the lock, per step.
struct AggregationTimings {
    std::chrono::milliseconds id_retry{500};
    std::chrono::milliseconds lock_limit{2000};
    std::chrono::milliseconds step{1000};
};

class ActivityAggregationAction final : public behavior_tree::core::BehaviorNode {
public:
    explicit ActivityAggregationAction(std::shared_ptr<WritingRhythmManager> manager, AggregationTimings timings = {});

    void on_start(BtContext& context) override;
    NodeStatus tick(BtContext& context) override;
    void on_stop(BtContext&) override { task_.abort(); }
    NodeSnapshot snapshot() const override;
    std::string name() const override { return "ActivityAggregationAction"; }
    void reset() override;

private:
    std::shared_ptr<WritingRhythmManager> manager_;
    AggregationTimings timings_;
    NodeTask task_;
    NodeStatus status_ = NodeStatus::Idle;
};

class EditorPeriodicSaveAction final : public behavior_tree::core::BehaviorNode {
public:
    explicit EditorPeriodicSaveAction(std::chrono::milliseconds interval = std::chrono::seconds(10))
        : interval_(interval) {}

    void on_start(BtContext& context) override;
    NodeStatus tick(BtContext& context) override;
    void on_stop(BtContext&) override { task_.abort(); }
    NodeSnapshot snapshot() const override;
    std::string name() const override { return "EditorPeriodicSaveAction"; }
    void reset() override { task_.abort(); }

private:
    std::chrono::milliseconds interval_;
    NodeTask task_;
};

class EditorExitSaveAction final : public behavior_tree::core::BehaviorNode {
public:
    void on_start(BtContext&) override { armed_ = true; }
    NodeStatus tick(BtContext&) override { return status(); }
    void on_stop(BtContext& context) override;
    NodeSnapshot snapshot() const override { return {name(), status(), {}, std::nullopt}; }
    std::string name() const override { return "EditorExitSaveAction"; }
    void reset() override { armed_ = false; }

private:
    NodeStatus status() const { return armed_ ? NodeStatus::Running : NodeStatus::Idle; }
    bool armed_ = false;
};

}  // namespace writing_rhythm::nodes
