/*
 * Drives behaviour trees on tasks of their own and keeps a map from machine id to the current run.
 * Starting builds the tree, spawns its task and registers an entry; the task takes the tree
 * through start, ticks and stop, then removes the entry itself unless a stopper took it first.
 * Task and entry share a cancellation token and a snapshot slot: the stop request goes in through
 * one, the tree's latest state comes out through the other. Waiting for a task is done with the
 * map lock released, because an ending task needs that lock to remove its entry.
 */
#include "background/extension_runner.hpp"

#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "background/task_manager.hpp"
#include "extensions/registry.hpp"
#include "json/value.hpp"
#include "logging/log.hpp"

namespace background {

using behavior_tree::core::BehaviorNode;
using behavior_tree::core::BtContext;
using behavior_tree::core::CommandContext;
using behavior_tree::core::NodeSnapshot;
using behavior_tree::core::NodeStatus;
using log_codes::LogCode;

namespace {

// Cancels a tree taken out of the map and waits for its task, at most the stop limit; a task
// that takes longer goes on by itself.
void retire(std::optional<ActiveTree> tree) {
    if (!tree) return;
    // The cancel must come before the wait: a tree that keeps answering Running would otherwise
    // use up the whole limit.
    tree->cancel.cancel();
    (void)tree->handle.wait_for(ExtensionRunner::STOP_LIMIT);
}

}  // namespace

void SnapshotSlot::store(NodeSnapshot snapshot) {
    std::unique_lock lock(mutex_);
    snapshot_ = std::move(snapshot);
}

std::optional<NodeSnapshot> SnapshotSlot::load() const {
    std::shared_lock lock(mutex_);
    return snapshot_;
}

json::Value to_json(const ExtensionRunnerSnapshot& snapshot) {
    json::Value trees = json::Value::array();
    for (const auto& tree : snapshot.active_trees) {
        json::Value entry = json::Value::object();
        entry["fsm_id"] = tree.fsm_id;
        entry["state"] = tree.state;
        entry["tree"] = behavior_tree::core::to_json(tree.tree);
        trees.push_back(std::move(entry));
    }
    json::Value out = json::Value::object();
    out["active_trees"] = std::move(trees);
    return out;
}

// Descends through failed nodes only, so a failed child below a composite that did not fail is not
// reported. The path grows on the way down: with path "root/seq" and a node named "check",
// own_path is "root/seq/check".
void find_failed_nodes(const NodeSnapshot& node, std::string_view path, std::vector<std::string>& out) {
    const std::string own_path = path.empty() ? node.name : fmt::format("{}/{}", path, node.name);
    if (node.status != NodeStatus::Failure) return;
    const std::string details = node.details ? fmt::format(" (details: {})", *node.details) : std::string();
    if (node.children.empty()) {
        out.push_back(fmt::format("{}{} [Leaf]", own_path, details));
        return;
    }
    // An unchanged length after the children means none of them added a line, so this composite is
    // itself the deepest failure. If the list held 2 lines before and a child adds one, the size
    // is 3 and the composite is left out.
    const std::size_t before = out.size();
    for (const auto& child : node.children) find_failed_nodes(child, own_path, out);
    if (out.size() == before) out.push_back(fmt::format("{}{} [Composite]", own_path, details));
}

// The runner must be owned by a shared_ptr, as create arranges: start_tree calls shared_from_this,
// which throws std::bad_weak_ptr on an object without such an owner.
ExtensionRunner::ExtensionRunner(std::shared_ptr<const extensions::ExtensionRegistry> registry,
                                 std::weak_ptr<shell::AppHandle> app,
                                 std::shared_ptr<writing_rhythm::WritingRhythmManager> wr_manager,
                                 std::optional<behavior_tree::core::BtFsmEventSender> fsm_tx,
                                 std::shared_ptr<BackgroundTaskManager> task_manager)
    : app_handle_(std::move(app)),
      registry_(std::move(registry)),
      wr_manager_(std::move(wr_manager)),
      fsm_tx_(std::move(fsm_tx)),
      task_manager_(std::move(task_manager)),
      blackboard_(std::make_shared<behavior_tree::core::Blackboard>()) {}

std::shared_ptr<ExtensionRunner> ExtensionRunner::create(
    std::shared_ptr<const extensions::ExtensionRegistry> registry, const std::shared_ptr<shell::AppHandle>& app,
    std::shared_ptr<writing_rhythm::WritingRhythmManager> wr_manager,
    std::optional<behavior_tree::core::BtFsmEventSender> fsm_tx, std::shared_ptr<BackgroundTaskManager> task_manager) {
    // The handle is held weakly: the runner is managed state of that same application.
    return std::make_shared<ExtensionRunner>(std::move(registry), app, std::move(wr_manager), std::move(fsm_tx),
                                             std::move(task_manager));
}

// Moves the entry out under the lock so that the caller can wait for the task without holding it.
// Of two concurrent callers for one machine only the first gets the entry; the other gets nullopt
// and does not wait.
std::optional<ActiveTree> ExtensionRunner::take(std::string_view fsm_id) {
    std::optional<ActiveTree> taken;
    {
        std::unique_lock lock(trees_mutex_);
        auto it = trees_.find(std::string(fsm_id));
        if (it == trees_.end()) return std::nullopt;
        taken = std::move(it->second);
        trees_.erase(it);
    }
    trees_changed_.notify_all();
    return taken;
}

void ExtensionRunner::stop_tree(std::string_view fsm_id) { retire(take(fsm_id)); }

// The factory runs before the map lock is taken. No factory for the key, an application that is
// gone, a throwing factory or a null tree all return before the map is touched, so a tree still
// registered for the machine keeps running in those cases.
void ExtensionRunner::start_tree(std::string_view fsm_id, std::string_view state, const states::types::StateKey& key) {
    const extensions::BehaviorFactory* factory = registry_->find_behavior(key);
    if (factory == nullptr) return;
    auto app = app_handle_.lock();
    if (!app) return;
    std::unique_ptr<BehaviorNode> tree;
    try {
        tree = (*factory)(*app);
    } catch (...) {
        logging::warn(LogCode::AppSystemStatus,
                      fmt::format("[ExtensionRunner] Building the tree for {}:{} failed: {}", fsm_id, state,
                                  runtime::detail::describe_current_exception()));
        return;
    }
    if (!tree) return;

    // One token goes both into the context the task watches and into the map entry a stopper
    // cancels. The slot is shared the same way; the blackboard is the runner's single one, so
    // values set by one tree can be read by the others.
    runtime::CancellationToken token;
    auto slot = std::make_shared<SnapshotSlot>();
    auto command = std::make_shared<CommandContext>(CommandContext{app_handle_, wr_manager_, task_manager_, fsm_tx_});
    BtContext context{token, blackboard_, std::move(command)};
    std::optional<ActiveTree> displaced;
    {
        // Registered before the task can end, so that a tree done after one tick still finds
        // (and removes) its own entry.
        std::unique_lock lock(trees_mutex_);
        // The task owns copies of both names, since the caller's string views may be gone by the
        // time it runs. The captured runner pointer keeps the runner alive until the task has
        // removed its entry.
        auto handle = runtime::spawn([id = std::string(fsm_id), state_name = std::string(state), tree = std::move(tree),
                                      context = std::move(context), slot, runner = shared_from_this()]() mutable {
            run_tree_task(id, state_name, std::move(tree), context, slot, runner);
        });
        ActiveTree entry{std::string(fsm_id), std::string(state), token, slot, std::move(handle)};
        // When the key already exists, try_emplace leaves its argument unmoved, so entry is still
        // whole and can be moved into place below.
        auto [it, inserted] = trees_.try_emplace(std::string(fsm_id), std::move(entry));
        if (!inserted) {
            displaced = std::move(it->second);
            it->second = std::move(entry);
        }
    }
    trees_changed_.notify_all();
    // Done after the lock is released: the displaced task calls remove_run, which needs the same
    // mutex and would otherwise block until this wait timed out.
    retire(std::move(displaced));
}

void ExtensionRunner::run_tree_task(const std::string& fsm_id, const std::string& state,
                                    std::unique_ptr<BehaviorNode> tree, BtContext& context,
                                    const std::shared_ptr<SnapshotSlot>& slot,
                                    const std::shared_ptr<ExtensionRunner>& runner) {
    // A step that throws ends the tree as a Failure; the later steps still run.
    auto step = [&](std::string_view what, auto&& body) {
        try {
            body();
            return true;
        } catch (...) {
            logging::warn(LogCode::AppSystemStatus,
                          fmt::format("[ExtensionRunner] {} of the tree for {}:{} failed: {}", what, fsm_id, state,
                                      runtime::detail::describe_current_exception()));
            return false;
        }
    };
    auto store_snapshot = [&] { step("snapshot", [&] { slot->store(tree->snapshot()); }); };

    // Changes only when a tick returns a final status, so a throwing on_start or tick is reported
    // below like a tree that failed. A cancelled run also leaves it at Failure, which is why the
    // report checks the token as well.
    NodeStatus outcome = NodeStatus::Failure;
    const bool started = step("on_start", [&] { tree->on_start(context); });
    std::this_thread::yield();
    store_snapshot();
    while (started) {
        if (context.cancel.is_cancelled()) break;
        NodeStatus status = NodeStatus::Failure;
        const bool ticked = step("tick", [&] { status = tree->tick(context); });
        std::this_thread::yield();
        store_snapshot();
        if (!ticked) break;
        if (status != NodeStatus::Running) {
            outcome = status;
            break;
        }
        // The pause is a wait on the token, so a cancel ends the loop without another tick. A tree
        // that answers Running twice and then Success is ticked three times, with two pauses of 50
        // ms.
        if (context.cancel.wait_for(TICK_PERIOD)) break;
    }
    // Runs even when on_start threw, so on_stop has to cope with a tree that is only partly
    // started.
    step("on_stop", [&] { tree->on_stop(context); });
    store_snapshot();
    // The tree is destroyed before its entry is removed, so once the task itself takes the entry
    // out of the map, the node objects are already gone.
    tree.reset();

    if (outcome == NodeStatus::Failure && !context.cancel.is_cancelled()) {
        std::string summary = "No snapshot available.";
        if (auto last = slot->load()) {
            std::vector<std::string> lines;
            find_failed_nodes(*last, "", lines);
            summary = lines.empty() ? "No detailed failure node found." : fmt::format("{}", fmt::join(lines, ", "));
        }
        logging::warn(LogCode::AppSystemStatus,
                      fmt::format("[ExtensionRunner] Tree failed for {}:{}: {}", fsm_id, state, summary));
    }
    runner->remove_run(fsm_id, slot);
}

// The slot pointer tells runs apart, as the machine id is the same for an old run and its
// replacement. If a stopper has already taken the entry there is nothing to erase, and take has
// done the notifying.
void ExtensionRunner::remove_run(const std::string& fsm_id, const std::shared_ptr<SnapshotSlot>& slot) {
    {
        std::unique_lock lock(trees_mutex_);
        auto it = trees_.find(fsm_id);
        // A newer run of the same machine keeps its entry.
        if (it == trees_.end() || it->second.snapshot != slot) return;
        trees_.erase(it);
    }
    trees_changed_.notify_all();
}

// Takes the map lock first and each slot's lock inside it. A task storing a snapshot holds only
// the slot's lock, so the two cannot deadlock. The order of the trees follows the hash map and is
// unspecified.
ExtensionRunnerSnapshot ExtensionRunner::snapshot() const {
    ExtensionRunnerSnapshot out;
    std::shared_lock lock(trees_mutex_);
    for (const auto& [fsm_id, tree] : trees_)
        if (auto latest = tree.snapshot->load()) out.active_trees.push_back({fsm_id, tree.state, std::move(*latest)});
    return out;
}

// The predicate is checked under the lock before any waiting, so an empty map answers 0 at once,
// even with a zero limit.
std::size_t ExtensionRunner::wait_idle(std::chrono::steady_clock::duration limit) const {
    std::shared_lock lock(trees_mutex_);
    trees_changed_.wait_for(lock, limit, [&] { return trees_.empty(); });
    return trees_.size();
}

std::size_t ExtensionRunner::active_count() const {
    std::shared_lock lock(trees_mutex_);
    return trees_.size();
}

void ExtensionRunner::shutdown() {
    logging::info(LogCode::AppSystemStatus,
                  "[ExtensionRunner] Shutting down: cancelling all BTs and background tasks...");
    std::vector<ActiveTree> stopping;
    {
        std::unique_lock lock(trees_mutex_);
        for (auto& [fsm_id, tree] : trees_) stopping.push_back(std::move(tree));
        trees_.clear();
    }
    trees_changed_.notify_all();
    // All tokens are cancelled before the first wait, so the trees stop side by side: three trees
    // that each need one second take about one second together, not three.
    for (const auto& tree : stopping) tree.cancel.cancel();

    // One limit for all: the trees' last on_stop, then any tree a racing state change started.
    const auto deadline = std::chrono::steady_clock::now() + STOP_LIMIT;
    // Clamped at zero once the deadline has passed. If the first tree takes 2 of the 3 seconds,
    // the rest share the last one.
    auto remaining = [&] {
        return std::max(std::chrono::steady_clock::duration::zero(), deadline - std::chrono::steady_clock::now());
    };
    std::size_t running = 0;
    for (auto& tree : stopping)
        if (!tree.handle.wait_for(remaining())) ++running;
    // The trees counted above have already left the map, so this adds only those registered since
    // and counts none twice.
    running += wait_idle(remaining());
    if (running > 0)
        logging::warn(LogCode::AppSystemStatus,
                      fmt::format("[ExtensionRunner] wait_idle timed out with {} active tree(s)", running));
    // Comes last, so background jobs are not cancelled while the trees are still being given time
    // for on_stop.
    if (task_manager_) task_manager_->cancel_all();
}

}  // namespace background
