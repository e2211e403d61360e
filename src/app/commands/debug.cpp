/*
 * Collects what the backend knows about its state machines, extensions, behaviour trees and flow
 * logs, and turns it into JSON for three commands. Handlers fetch the services from the call and
 * copy what they need out of the machine map while its read lock is held. The build functions then
 * assemble plain structs, and the to_json functions serialise those after the lock is gone. The
 * system definition describes how machines and extensions are declared, while the runtime snapshot
 * shows their present state.
 */
#include "commands/debug.hpp"

#include <map>

#include "app_fsm/manager.hpp"
#include "extensions/registry.hpp"
#include "json/value.hpp"
#include "logging/manager.hpp"
#include "ostrel_fsm/interpreter.hpp"

namespace commands::debug {

using states::types::StateKey;

namespace {

// The declared keys of one machine's states, each with the extensions declaring it, ordered
// by the state's place in its machine's declaration.
std::vector<std::pair<std::string, std::vector<ExtensionLogicInfo>>> static_logics_of(
    std::string_view fsm_id, const std::vector<::extensions::ExtensionInfo>& extensions, const RegisteredTrees& trees) {
    // Keyed by the state's enum value, so the map's order is the output order. If extensions A and
    // B both declare state 2 and B also declares state 0, the result is state 0 with [B], then
    // state 2 with [A, B].
    std::map<std::size_t, std::pair<std::string, std::vector<ExtensionLogicInfo>>> by_state;
    for (const auto& extension : extensions)
        for (const auto& key : extension.registered_states) {
            // Enum values of different machines can coincide, so foreign keys must be dropped
            // before the value serves as a map key.
            if (states::types::machine_id(key) != fsm_id) continue;
            auto tree = trees.find(key);
            // Skipping before by_state is touched means that no state appears with an empty list.
            if (tree == trees.end()) continue;
            const std::size_t order = std::visit([](auto s) { return static_cast<std::size_t>(s); }, key.state);
            // Creates the entry for the first extension and finds it again for later ones, which
            // then write the same name once more.
            auto& [state, logics] = by_state[order];
            state = states::types::state_name(key);
            logics.push_back({extension.id, extension.display_name, tree->second});
        }
    std::vector<std::pair<std::string, std::vector<ExtensionLogicInfo>>> out;
    for (auto& [order, entry] : by_state) out.push_back(std::move(entry));
    return out;
}

json::Value keys_json(const std::vector<StateKey>& keys) {
    json::Value out = json::Value::array();
    for (const auto& key : keys) out.push_back(::extensions::state_key_json(key));
    return out;
}

json::Value extensions_json(const std::vector<::extensions::ExtensionInfo>& list) {
    json::Value out = json::Value::array();
    for (const auto& info : list) out.push_back(::extensions::to_json(info));
    return out;
}

// A machine without any tree still gets static_logics, as an empty object.
json::Value system_info_json(const FsmSystemInfo& info) {
    json::Value logics = json::Value::object();
    for (const auto& [state, entries] : info.static_logics) {
        json::Value list = json::Value::array();
        for (const auto& entry : entries) {
            json::Value item = json::Value::object();
            item["extension_id"] = entry.extension_id;
            item["extension_name"] = entry.extension_name;
            item["tree"] = behavior_tree::core::to_json(entry.tree);
            list.push_back(std::move(item));
        }
        logics[state] = std::move(list);
    }
    json::Value out = json::Value::object();
    out["definition"] = to_json(info.definition);
    out["current_state"] = info.current_state;
    out["bt_registered_states"] = keys_json(info.bt_registered_states);
    out["static_logics"] = std::move(logics);
    return out;
}

Result<json::Value> get_flow_logs(ipc::Call& call) {
    return ::logging::to_json(call.service<::logging::LogManager>().get_flow_logs());
}

// Run this, and use the views it returns, only while the map's read guard is alive.
std::vector<MachineView> views_of(const app_fsm::MachineMap& machines) {
    std::vector<MachineView> out;
    out.reserve(machines.size());
    for (const auto& [id, machine] : machines) out.push_back({id, machine});
    return out;
}

Result<json::Value> get_system_definition(ipc::Call& call) {
    const auto& registry = call.service<::extensions::ExtensionRegistry>();
    // Building the trees can take a while: never under the machine map's lock, which would
    // hold up every state change meanwhile.
    const auto trees = registry.inspect_all_behaviors(call.app());
    // Declared outside the block so that it outlives the read guard, and the JSON is built without
    // the lock.
    SystemDefinition definition;
    {
        auto machines = call.service<app_fsm::FsmManager>().machines().read();
        // The lock can fail to be taken; the error is returned before the guard is used.
        if (!machines) return err(machines.error());
        // The first star unwraps the Result, the second reaches the map through the guard.
        definition = build_system_definition(views_of(**machines), registry, trees);
    }
    return to_json(definition);
}

// The locks are taken one after the other, never together: a state change between them can
// show a machine's new state beside its old state's tree.
Result<json::Value> get_runtime_snapshot(ipc::Call& call) {
    // Filled under the machine map's lock and used after its release, when the other services are
    // asked.
    std::vector<FsmStateInfo> states;
    {
        auto machines = call.service<app_fsm::FsmManager>().machines().read();
        if (!machines) return err(machines.error());
        states = read_fsm_states(views_of(**machines));
    }
    return to_json(build_runtime_snapshot(std::move(states), call.service<::extensions::ExtensionRegistry>(),
                                          call.service<::background::ExtensionRunner>(),
                                          call.service<::logging::LogManager>(), std::chrono::system_clock::now()));
}

}  // namespace

// Needs no lock of its own, so the caller must keep the machines readable until it returns.
SystemDefinition build_system_definition(std::span<const MachineView> machines,
                                         const ::extensions::ExtensionRegistry& registry,
                                         const RegisteredTrees& trees) {
    SystemDefinition out{.fsms = {}, .extensions = registry.extensions()};
    // The keys of all extensions in one list, from which each machine's own are picked below. Keys
    // without a tree stay in this list, unlike in static_logics_of.
    std::vector<StateKey> declared;
    for (const auto& extension : out.extensions)
        declared.insert(declared.end(), extension.registered_states.begin(), extension.registered_states.end());
    for (const auto& [id, machine] : machines)
        out.fsms.push_back({machine.definition(), machine.current_state(), states::types::keys_of_machine(declared, id),
                            static_logics_of(id, out.extensions, trees)});
    return out;
}

// Copies id, state and telemetry by value, so that the result can be used after the lock is
// released.
std::vector<FsmStateInfo> read_fsm_states(std::span<const MachineView> machines) {
    std::vector<FsmStateInfo> out;
    out.reserve(machines.size());
    for (const auto& [id, machine] : machines)
        out.push_back({std::string(id), machine.current_state(), machine.telemetry()});
    return out;
}

// Whole milliseconds since the Unix epoch, with the fraction cut off: 1.9996 seconds give 1999.0,
// not 2000.0.
double snapshot_time_ms(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const auto since_epoch = now.time_since_epoch();
    // A clock set before 1970 gives 0 instead of a negative time.
    if (since_epoch.count() < 0) return 0.0;
    return static_cast<double>(duration_cast<milliseconds>(since_epoch).count());
}

// The machine states come from the caller, read earlier, and the clock is passed in too, so a
// fixed time gives a repeatable stamp. Trees, extensions and logs are read here one after another,
// so the parts need not show the same instant.
RuntimeSnapshot build_runtime_snapshot(std::vector<FsmStateInfo> fsm_states,
                                       const ::extensions::ExtensionRegistry& registry,
                                       const ::background::ExtensionRunner& runner, const ::logging::LogManager& log,
                                       std::chrono::system_clock::time_point now) {
    RuntimeSnapshot out;
    out.fsm_states = std::move(fsm_states);
    out.active_trees = runner.snapshot();
    out.extensions = registry.extensions();
    out.timestamp_ms = snapshot_time_ms(now);
    out.flow_logs = log.get_flow_logs();
    return out;
}

// Transitions keep their declared order, and several between the same two states stay separate
// items.
json::Value to_json(const ostrel_fsm::FsmDefinition& definition) {
    json::Value transitions = json::Value::array();
    for (const auto& t : definition.transitions) {
        json::Value item = json::Value::object();
        item["from"] = t.from;
        item["event"] = t.event;
        item["to"] = t.to;
        transitions.push_back(std::move(item));
    }
    json::Value out = json::Value::object();
    out["id"] = definition.id;
    out["initial"] = definition.initial;
    out["states"] = definition.states;
    out["transitions"] = std::move(transitions);
    return out;
}

json::Value to_json(const SystemDefinition& definition) {
    json::Value fsms = json::Value::array();
    for (const auto& info : definition.fsms) fsms.push_back(system_info_json(info));
    json::Value out = json::Value::object();
    out["fsms"] = std::move(fsms);
    out["extensions"] = extensions_json(definition.extensions);
    return out;
}

json::Value to_json(const RuntimeSnapshot& snapshot) {
    json::Value states = json::Value::array();
    for (const auto& info : snapshot.fsm_states) {
        json::Value item = json::Value::object();
        item["fsm_id"] = info.fsm_id;
        item["state"] = info.state;
        // Absent telemetry is written as null, so each item has the same three keys.
        item["telemetry"] = info.telemetry ? json::Value(*info.telemetry) : json::Value(nullptr);
        states.push_back(std::move(item));
    }
    json::Value out = json::Value::object();
    out["timestamp_ms"] = snapshot.timestamp_ms;
    out["fsm_states"] = std::move(states);
    out["extensions"] = extensions_json(snapshot.extensions);
    out["active_trees"] = ::background::to_json(snapshot.active_trees);
    out["flow_logs"] = ::logging::to_json(snapshot.flow_logs);
    return out;
}

// Each row names the services its handler fetches by type; keep the two in step when a handler
// needs another one.
std::vector<ipc::CommandRow> rows() {
    using ipc::Mode, ipc::service;
    return {
        {"get_flow_logs", Mode::Async, {service<::logging::LogManager>("logManager")}, get_flow_logs},
        {"get_runtime_snapshot",
         Mode::Async,
         {service<app_fsm::FsmManager>("fsmManager"), service<::background::ExtensionRunner>("extensionRunner"),
          service<::extensions::ExtensionRegistry>("extensionRegistry"), service<::logging::LogManager>("logManager")},
         get_runtime_snapshot},
        {"get_system_definition",
         Mode::Async,
         {service<app_fsm::FsmManager>("fsmManager"), service<::extensions::ExtensionRegistry>("extensionRegistry")},
         get_system_definition},
    };
}

}  // namespace commands::debug
