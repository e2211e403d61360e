// Behaviour trees: one runner cycle (tick, then the snapshot stored for the diagnostics) of a
// Parallel with two leaves against its bare tick; the runtime-snapshot reply for five machines
// and three running trees against nlohmann's dump of an equal value.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <thread>

#include "background/extension_runner.hpp"
#include "background/task_manager.hpp"
#include "behavior_tree/core/context.hpp"
#include "behavior_tree/core/parallel.hpp"
#include "commands/debug.hpp"
#include "extensions/registry.hpp"
#include "json/write.hpp"
#include "logging/clock.hpp"
#include "logging/dispatcher.hpp"
#include "logging/manager.hpp"
#include "ostrel_fsm/interpreter.hpp"
#include "shell/headless/headless_shell.hpp"
#include "states/machines/app_lifecycle_machine.hpp"
#include "states/machines/auto_export_machine.hpp"
#include "states/machines/editor_machine.hpp"
#include "states/machines/project_io_machine.hpp"
#include "states/machines/ui_panel_machine.hpp"

namespace {

using behavior_tree::core::BtContext;
using behavior_tree::core::NodeSnapshot;
using behavior_tree::core::NodeStatus;

// A leaf that does no work and answers Running at each tick, so what the benchmarks measure is the
// cost of the tree around it, and a tree made of it does not finish by itself.
class Leaf final : public behavior_tree::core::BehaviorNode {
public:
    explicit Leaf(std::string name) : name_(std::move(name)) {}
    NodeStatus tick(BtContext&) override { return status_ = NodeStatus::Running; }
    // The name is handed out by value, so copying strings is part of what a snapshot costs.
    NodeSnapshot snapshot() const override { return {name_, status_, {}, std::nullopt}; }
    std::string name() const override { return name_; }
    void reset() override { status_ = NodeStatus::Idle; }

private:
    std::string name_;
    NodeStatus status_ = NodeStatus::Idle;
};

// The children are pushed one by one because a vector of unique_ptr cannot be filled from an
// initializer list, which copies its elements.
std::unique_ptr<behavior_tree::core::BehaviorNode> two_leaves() {
    std::vector<std::unique_ptr<behavior_tree::core::BehaviorNode>> children;
    children.push_back(std::make_unique<Leaf>("EditorPeriodicSaveAction"));
    children.push_back(std::make_unique<Leaf>("EditorExitSaveAction"));
    return std::make_unique<behavior_tree::core::Parallel>("editor_text_save_behaviors", std::move(children));
}

void BM_ParallelBareTick(benchmark::State& state) {
    auto tree = two_leaves();
    // The leaves ignore the context, so a fresh token and two null pointers are enough for them.
    BtContext context{runtime::CancellationToken(), nullptr, nullptr};
    for (auto _ : state) benchmark::DoNotOptimize(tree->tick(context));
}
BENCHMARK(BM_ParallelBareTick);

// Tree and context are the same as in BM_ParallelBareTick, so the difference between the two times
// is the price of building the snapshot and storing it.
void BM_RunnerCycle(benchmark::State& state) {
    auto tree = two_leaves();
    BtContext context{runtime::CancellationToken(), nullptr, nullptr};
    background::SnapshotSlot slot;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree->tick(context));
        slot.store(tree->snapshot());
    }
}
BENCHMARK(BM_RunnerCycle);

// Five machines, a registry of three trees all running, an empty flow log.
struct Scene {
    // Declared before the shell because members are initialised in declaration order and the
    // shell's paths are built from it.
    std::filesystem::path root = std::filesystem::temp_directory_path() / "ostrel-bt-bench";
    std::shared_ptr<shell::headless::HeadlessShell> app =
        shell::headless::HeadlessShell::create(shell::AppPaths{root / "data", root / "logs", root / "temp"});
    std::vector<ostrel_fsm::AnyInterpreter> machines;
    std::vector<std::string> ids;
    std::vector<commands::debug::MachineView> views;
    std::shared_ptr<extensions::ExtensionRegistry> registry = std::make_shared<extensions::ExtensionRegistry>();
    std::shared_ptr<background::ExtensionRunner> runner;
    // The dispatcher gets an empty list of writers, so the log adds no output of its own to the
    // measurement.
    logging::LogManager log{std::make_shared<logging::LogDispatcher>(std::vector<std::unique_ptr<logging::LogWriter>>{},
                                                                     std::make_shared<logging::RealClock>())};

    Scene() {
        machines.emplace_back(states::machines::create_app_lifecycle_fsm());
        machines.emplace_back(states::machines::create_project_io_fsm());
        machines.emplace_back(states::machines::create_ui_panel_fsm());
        machines.emplace_back(states::machines::create_editor_fsm());
        machines.emplace_back(states::machines::create_auto_export_fsm());
        for (auto& machine : machines) {
            machine.start();
            ids.push_back(machine.id());
        }
        // The views are taken in a second loop, once both vectors have stopped growing: a
        // push_back can move the elements, and a view referring to one of them would be left
        // dangling.
        for (std::size_t i = 0; i < machines.size(); ++i) views.push_back({ids[i], machines[i]});
        using namespace states::types;
        // Each factory is registered under the state that start_tree is given below; the state is
        // what ties a started tree to its factory. The editor's tree is the Parallel of two
        // leaves, the other two are single leaves.
        registry->register_behavior(ProjectIoState::Opened,
                                    [](shell::AppHandle&) { return std::make_unique<Leaf>("PeriodicFlushAction"); });
        registry->register_behavior(EditorState::Text, [](shell::AppHandle&) { return two_leaves(); });
        registry->register_behavior(UiPanelState::Activity, [](shell::AppHandle&) {
            return std::make_unique<Leaf>("ActivityAggregationAction");
        });
        runner = background::ExtensionRunner::create(registry, app, nullptr, std::nullopt,
                                                     std::make_shared<background::BackgroundTaskManager>(4));
        // The trees are started directly, without sending the machines any event, so the states
        // named here need not be those the machines report. The constructor then waits until the
        // runner lists all three as active; otherwise the first replies measured could hold fewer
        // trees than the later ones.
        runner->start_tree("project_io", "Opened", ProjectIoState::Opened);
        runner->start_tree("editor", "Text", EditorState::Text);
        runner->start_tree("ui_panel", "Activity", UiPanelState::Activity);
        while (runner->snapshot().active_trees.size() < 3) std::this_thread::yield();
    }
    // The runner goes down before the shell it was created with, and the folder is removed after
    // both have stopped.
    ~Scene() {
        runner->shutdown();
        app->shut_down();
        std::filesystem::remove_all(root);
    }
    // The machines' states, the runner and the clock are read anew on each call, so the cost of
    // gathering the data belongs to the reply.
    commands::debug::RuntimeSnapshot build() const {
        return commands::debug::build_runtime_snapshot(commands::debug::read_fsm_states(views), *registry, *runner, log,
                                                       std::chrono::system_clock::now());
    }
};

// Each iteration covers the whole path: gathering the snapshot, turning it into a JSON value and
// writing that as compact text. Building the scene stays outside the loop.
void BM_RuntimeSnapshotReply(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) benchmark::DoNotOptimize(json::to_compact(commands::debug::to_json(scene.build())));
}
BENCHMARK(BM_RuntimeSnapshotReply);

void BM_NlohmannDumpOfTheSameValue(benchmark::State& state) {
    Scene scene;
    // The value is built once, before the loop, so the time is that of the dump alone, while
    // BM_RuntimeSnapshotReply also pays for gathering and converting. It comes from a scene of its
    // own, so it matches the other's reply in shape, not in its time stamps.
    const json::Value value = commands::debug::to_json(scene.build());
    for (auto _ : state) benchmark::DoNotOptimize(value.dump());
}
BENCHMARK(BM_NlohmannDumpOfTheSameValue);

}  // namespace
