// The extension runner: at most one running behaviour tree per machine. When a machine changes
// state the state-change handler stops the machine's tree and starts the one registered for
// the new state. Each tree runs on a task of its own: start, a tick every 50 ms while the root
// reports Running, a snapshot after every step, stop; the entry leaves the map when the task
// ends. Tree steps that throw end the tree as a Failure.
#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "behavior_tree/core/context.hpp"
#include "behavior_tree/core/node.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/task.hpp"
#include "states/types/state_key.hpp"

namespace extensions {
class ExtensionRegistry;
}

namespace background {

class BackgroundTaskManager;

struct ActiveTreeSnapshot {
    std::string fsm_id;
    std::string state;
    behavior_tree::core::NodeSnapshot tree;

    bool operator==(const ActiveTreeSnapshot&) const = default;
};

struct ExtensionRunnerSnapshot {
    std::vector<ActiveTreeSnapshot> active_trees;

    bool operator==(const ExtensionRunnerSnapshot&) const = default;
};

// {"active_trees":[{"fsm_id":…,"state":…,"tree":{…}},…]}
json::Value to_json(const ExtensionRunnerSnapshot& snapshot);

// The latest snapshot of one running tree; empty until the tree task stores the first.
class SnapshotSlot {
public:
    void store(behavior_tree::core::NodeSnapshot snapshot);
    std::optional<behavior_tree::core::NodeSnapshot> load() const;

private:
    mutable std::shared_mutex mutex_;
    std::optional<behavior_tree::core::NodeSnapshot> snapshot_;
};

struct ActiveTree {
    std::string fsm_id;
    std::string state;
    runtime::CancellationToken cancel;
    std::shared_ptr<SnapshotSlot> snapshot;  // also the run's identity
    runtime::JoinHandle<void> handle;
};

// One line per deepest failed node under `node`, with its path from the root:
// "p/b (details: x) [Leaf]", or "p [Composite]" for a failed composite without a failed child.
void find_failed_nodes(const behavior_tree::core::NodeSnapshot& node, std::string_view path,
                       std::vector<std::string>& out);

class ExtensionRunner : public std::enable_shared_from_this<ExtensionRunner> {
public:
    // How long a stopper waits for a tree's task, and shutdown for all of them together.
    static constexpr std::chrono::seconds STOP_LIMIT{3};
    static constexpr std::chrono::milliseconds TICK_PERIOD{50};

    static std::shared_ptr<ExtensionRunner> create(std::shared_ptr<const extensions::ExtensionRegistry> registry,
                                                   const std::shared_ptr<shell::AppHandle>& app,
                                                   std::shared_ptr<writing_rhythm::WritingRhythmManager> wr_manager,
                                                   std::optional<behavior_tree::core::BtFsmEventSender> fsm_tx,
                                                   std::shared_ptr<BackgroundTaskManager> task_manager);

    // Cancels the machine's tree and waits for its task, at most STOP_LIMIT.
    void stop_tree(std::string_view fsm_id);
    // Starts the tree registered for the key, if any. A tree still registered for the machine
    // is stopped as stop_tree would.
    void start_tree(std::string_view fsm_id, std::string_view state, const states::types::StateKey& key);
    // The running trees that already stored a snapshot.
    ExtensionRunnerSnapshot snapshot() const;
    // Cancels every tree, waits for them (STOP_LIMIT in all), then cancels every background task.
    void shutdown();
    // Waits until no tree is registered, or the limit; answers how many are left.
    std::size_t wait_idle(std::chrono::steady_clock::duration limit) const;

    const std::shared_ptr<behavior_tree::core::Blackboard>& blackboard() const { return blackboard_; }
    std::size_t active_count() const;

    ExtensionRunner(std::shared_ptr<const extensions::ExtensionRegistry> registry, std::weak_ptr<shell::AppHandle> app,
                    std::shared_ptr<writing_rhythm::WritingRhythmManager> wr_manager,
                    std::optional<behavior_tree::core::BtFsmEventSender> fsm_tx,
                    std::shared_ptr<BackgroundTaskManager> task_manager);

private:
    static void run_tree_task(const std::string& fsm_id, const std::string& state,
                              std::unique_ptr<behavior_tree::core::BehaviorNode> tree,
                              behavior_tree::core::BtContext& context, const std::shared_ptr<SnapshotSlot>& slot,
                              const std::shared_ptr<ExtensionRunner>& runner);
    // Removes the machine's entry if it is still the run of `slot`.
    void remove_run(const std::string& fsm_id, const std::shared_ptr<SnapshotSlot>& slot);
    std::optional<ActiveTree> take(std::string_view fsm_id);

    std::weak_ptr<shell::AppHandle> app_handle_;
    std::shared_ptr<const extensions::ExtensionRegistry> registry_;
    std::shared_ptr<writing_rhythm::WritingRhythmManager> wr_manager_;
    std::optional<behavior_tree::core::BtFsmEventSender> fsm_tx_;
    std::shared_ptr<BackgroundTaskManager> task_manager_;
    std::shared_ptr<behavior_tree::core::Blackboard> blackboard_;

    mutable std::shared_mutex trees_mutex_;
    mutable std::condition_variable_any trees_changed_;
    std::unordered_map<std::string, ActiveTree> trees_;
};

}  // namespace background
