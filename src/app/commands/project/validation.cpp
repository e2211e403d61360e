/*
 * Answers the commands that check, repair and migrate the project the storage broker has open.
 * Every command comes down to one broker request whose reply is awaited, so no project file is
 * opened here. A failed request becomes the command's error, and a reply is turned into JSON. The
 * check of a single node is also offered as a plain function, which its command handler calls.
 */
#include "commands/project/validation.hpp"

#include "broker/broker.hpp"
#include "json/value.hpp"
#include "util/path_component.hpp"

namespace commands::project::validation {
namespace {

namespace query = broker::query;
using broker::BrokerState;

// Shared by the three commands that answer with a repair report, so failures and reports look
// alike in all of them.
Result<json::Value> report_value(Result<data_check::RepairReport> report) {
    if (!report) return std::unexpected(report.error());
    return report->to_value();
}

Result<json::Value> check_node_data_command(ipc::Call& call) {
    return report_value(check_node_data(call.service<BrokerState>(), call.string("nodeId"), call.boolean("dryRun")));
}

Result<json::Value> check_project_data(ipc::Call& call) {
    return report_value(broker::send_and_await(call.service<BrokerState>(), query::CheckProjectData{}));
}

Result<json::Value> repair_project_data(ipc::Call& call) {
    return report_value(broker::send_and_await(call.service<BrokerState>(), query::RepairProjectData{}));
}

Result<json::Value> cmd_check_migration_needed(ipc::Call& call) {
    auto plan = broker::send_and_await(call.service<BrokerState>(), query::CheckMigrationNeeded{});
    if (!plan) return std::unexpected(plan.error());
    // Having no plan is a success and gives an empty JSON value, which the caller can tell from
    // the failed check above.
    return *plan ? (*plan)->to_value() : json::Value();
}

Result<json::Value> cmd_migrate_project(ipc::Call& call) {
    auto result = broker::send_and_await(call.service<BrokerState>(), query::MigrateProject{});
    if (!result) return std::unexpected(result.error());
    return result->to_value();
}

}  // namespace

Result<data_check::RepairReport> check_node_data(const BrokerState& broker, std::string node_id, bool) {
    // An id such as "a/b" ends here. The check has to come before the id is moved into the
    // request.
    if (auto plain = util::check_path_component(node_id, "node id"); !plain) return std::unexpected(plain.error());
    return broker::send_and_await(broker, query::CheckNodeData{{}, std::move(node_id)});
}

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::service, ipc::Mode;
    // Made once and copied into each row, as the broker is the one service these commands need.
    const auto broker = service<BrokerState>("brokerState");
    return {
        {"check_node_data",
         Mode::Async,
         {arg("nodeId", String), arg("dryRun", Boolean), broker},
         check_node_data_command},
        {"check_project_data", Mode::Async, {broker}, check_project_data},
        {"cmd_check_migration_needed", Mode::Async, {broker}, cmd_check_migration_needed},
        {"cmd_migrate_project", Mode::Async, {broker}, cmd_migrate_project},
        {"repair_project_data", Mode::Async, {broker}, repair_project_data},
    };
}

}  // namespace commands::project::validation
