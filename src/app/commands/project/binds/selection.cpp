/*
 * Answers two small requests about what the UI shows. The first node comes from the broker on each
 * call, while the selected bind is kept in the shared `ActiveBindId` service. Neither handler
 * depends on the other having run.
 */
#include "commands/project/binds/selection.hpp"

#include "app_fsm/active_state.hpp"
#include "broker/broker.hpp"
#include "ipc/null_reply.hpp"
#include "json/value.hpp"

namespace commands::project::binds::selection {
namespace {

// Null means the broker knows no initial node; a failed query is an error instead.
Result<json::Value> cmd_get_initial_node_id(ipc::Call& call) {
    auto id = broker::send_and_await(call.service<broker::BrokerState>(), broker::query::GetInitialNodeId{});
    if (!id) return std::unexpected(id.error());
    return *id ? json::Value(**id) : json::Value();
}

// The selection outlives a closed project: nothing else clears it.
Result<json::Value> cmd_set_active_bind_id(ipc::Call& call) {
    // A call without `bindId` stores an empty selection. The id is taken as given, not looked up
    // among the binds.
    return ipc::null_reply(call.service<app_fsm::ActiveBindId>().bind_id.with(
        [&](std::optional<std::string>& bind_id) { bind_id = call.optional_string("bindId"); }));
}

}  // namespace

// The setter only touches shared state and is Sync; the getter waits for a broker reply and is
// Async.
std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::service, ipc::Mode;
    return {
        {"cmd_get_initial_node_id",
         Mode::Async,
         {service<broker::BrokerState>("brokerState")},
         cmd_get_initial_node_id},
        {"cmd_set_active_bind_id",
         Mode::Sync,
         {arg("bindId", OptionalString), service<app_fsm::ActiveBindId>("state")},
         cmd_set_active_bind_id},
    };
}

}  // namespace commands::project::binds::selection
