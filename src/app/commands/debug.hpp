// Diagnostics for the UI's machine visualiser: the system definition (every machine with its
// definition, its state and the trees the extensions declare for its states), the runtime
// snapshot (states, running trees, flow log) and the flow log alone.
//
// The builders read the machines from a list the caller made under its own lock, machines in
// registration order. The system definition's trees are built before that lock is taken:
//   auto trees = registry.inspect_all_behaviors(app);        // no lock held
//   ... under the machine map's read lock:
//   auto definition = build_system_definition(machines, registry, trees);
//   auto states = read_fsm_states(machines);
//   ... after releasing it:
//   auto snapshot = build_runtime_snapshot(std::move(states), registry, runner, log, now);
#pragma once
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "background/extension_runner.hpp"
#include "behavior_tree/core/node.hpp"
#include "extensions/extension.hpp"
#include "ipc/command_row.hpp"
#include "logging/types.hpp"
#include "ostrel_fsm/definition.hpp"
#include "states/types/state_key.hpp"

namespace ostrel_fsm {
class AnyInterpreter;
}
namespace extensions {
class ExtensionRegistry;
}
namespace logging {
class LogManager;
}

namespace commands::debug {

// One registered machine as the caller's lock shows it.
struct MachineView {
    std::string_view id;
    const ostrel_fsm::AnyInterpreter& machine;
};

struct ExtensionLogicInfo {
    std::string extension_id;
    std::string extension_name;
    behavior_tree::core::NodeSnapshot tree;
};

struct FsmSystemInfo {
    ostrel_fsm::FsmDefinition definition;
    std::string current_state;
    std::vector<states::types::StateKey> bt_registered_states;
    // State name → one entry per declaring extension; states in declaration order.
    std::vector<std::pair<std::string, std::vector<ExtensionLogicInfo>>> static_logics;
};

struct SystemDefinition {
    std::vector<FsmSystemInfo> fsms;
    std::vector<::extensions::ExtensionInfo> extensions;
};

struct FsmStateInfo {
    std::string fsm_id;
    std::string state;
    std::optional<std::string> telemetry;
};

struct RuntimeSnapshot {
    double timestamp_ms = 0.0;
    std::vector<FsmStateInfo> fsm_states;
    std::vector<::extensions::ExtensionInfo> extensions;
    ::background::ExtensionRunnerSnapshot active_trees;
    std::vector<::logging::FlowLogEntry> flow_logs;
};

using RegisteredTrees = std::unordered_map<states::types::StateKey, behavior_tree::core::NodeSnapshot>;

SystemDefinition build_system_definition(std::span<const MachineView> machines,
                                         const ::extensions::ExtensionRegistry& registry, const RegisteredTrees& trees);
std::vector<FsmStateInfo> read_fsm_states(std::span<const MachineView> machines);
RuntimeSnapshot build_runtime_snapshot(std::vector<FsmStateInfo> fsm_states,
                                       const ::extensions::ExtensionRegistry& registry,
                                       const ::background::ExtensionRunner& runner, const ::logging::LogManager& log,
                                       std::chrono::system_clock::time_point now);

// Whole milliseconds since the Unix epoch; 0 before it.
double snapshot_time_ms(std::chrono::system_clock::time_point now);

json::Value to_json(const ostrel_fsm::FsmDefinition& definition);
json::Value to_json(const SystemDefinition& definition);
json::Value to_json(const RuntimeSnapshot& snapshot);

// get_flow_logs, get_runtime_snapshot, get_system_definition.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::debug
