/*
 * Lets the page read the state machines held by FsmManager and send them events. State and events
 * go through the manager's own methods, while definition and telemetry are read from its machine
 * map under a read guard. That guard can itself fail to be taken, and its error is then the
 * answer.
 */
#include "commands/fsm.hpp"

#include <fmt/format.h>

#include "app_fsm/manager.hpp"
#include "json/parse.hpp"

namespace commands::fsm {

namespace {

using app_fsm::FsmManager;

Result<json::Value> send_fsm_event(ipc::Call& call) {
    const auto source = call.optional_string("source").value_or("UI");
    // Success answers null, not the state entered; a caller that wants the state asks
    // get_fsm_state.
    auto sent = call.service<FsmManager>().send_event(call.string("fsmId"), call.string("event"), source);
    if (!sent) return err(sent.error());
    return json::Value(nullptr);
}

Result<json::Value> get_fsm_state(ipc::Call& call) {
    auto state = call.service<FsmManager>().get_state(call.string("fsmId"));
    if (!state) return err("not found");
    return json::Value(*state);
}

Result<json::Value> get_fsm_definition(ipc::Call& call) {
    const auto& id = call.string("fsmId");
    std::string text;
    {
        // The inner block ends the guard once the definition is copied out as text, so the parsing
        // below does not hold the map.
        auto map = call.service<FsmManager>().machines().read();
        if (!map) return err(map.error());
        auto it = (*map)->find(id);
        if (it == (*map)->end()) return err(fmt::format("FSM {} not found", id));
        text = it->second.definition().to_json();
    }
    return json::parse(text);
}

Result<json::Value> get_fsm_telemetry(ipc::Call& call) {
    // The guard lives until the return, because the iterator points into the map.
    auto map = call.service<FsmManager>().machines().read();
    if (!map) return err(map.error());
    auto it = (*map)->find(call.string("fsmId"));
    // An unknown id answers null here, whereas get_fsm_state and get_fsm_definition answer an
    // error.
    if (it == (*map)->end()) return json::Value(nullptr);
    return json::Value(it->second.telemetry());
}

// The actor takes the events in the order they are queued: all of them share one lane.
std::optional<std::string> machine_events_lane(const shell::Payload&) { return "machine events"; }

}  // namespace

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::service, ipc::Mode;
    return {
        {"get_fsm_definition", Mode::Async, {arg("fsmId", String), service<FsmManager>("manager")}, get_fsm_definition},
        {"get_fsm_state", Mode::Async, {arg("fsmId", String), service<FsmManager>("manager")}, get_fsm_state},
        {"get_fsm_telemetry", Mode::Async, {arg("fsmId", String), service<FsmManager>("manager")}, get_fsm_telemetry},
        {"send_fsm_event",
         Mode::Async,
         {arg("fsmId", String), arg("event", String), arg("source", OptionalString), service<FsmManager>("manager")},
         send_fsm_event,
         machine_events_lane},
    };
}

}  // namespace commands::fsm
