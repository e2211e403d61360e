/*
 * Answers the web UI's requests to read and write the open project's metadata, convert settings,
 * UI state and configuration files by turning each into one broker query and awaiting it. Loads
 * hand back the broker's value or error, except for the metadata, which is first read into its
 * type and written out again. Saves share one helper that turns the broker's result into a null
 * reply. The configuration commands check the file name before they build a query. The table at
 * the end ties command names and arguments to the handlers.
 */
#include "commands/project/lifecycle/settings.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "broker/broker.hpp"
#include "ipc/null_reply.hpp"
#include "json/value.hpp"
#include "project_files/layout.hpp"

namespace commands::project::lifecycle::settings {
namespace {

namespace query = broker::query;
using broker::BrokerState;

// A name added here is opened to both the load and the save command, since both ask
// is_allowed_config_file.
constexpr std::string_view ALLOWED_CONFIG_FILES[] = {project_files::layout::SCHEDULE_FILE,
                                                     project_files::layout::TODOS_FILE};

// The broker accepts any plain file name in "config" (the export plans among them), so the
// command itself keeps the UI to its two files, before any request.
Result<void> check_config_name(const std::string& name) {
    if (!is_allowed_config_file(name)) return err(fmt::format("Config file not allowed: {}", name));
    return {};
}

// Shared by the three saves, whose callers need to know only whether the save went through.
template <class Q>
Result<json::Value> answer_null(const ipc::Call& call, Q request) {
    return ipc::null_reply(broker::send_and_await(call.service<BrokerState>(), std::move(request)));
}

Result<json::Value> cmd_load_project_metadata_query(ipc::Call& call) {
    auto value = broker::send_and_await(call.service<BrokerState>(), query::LoadSettings{});
    if (!value) return value;
    // The round trip through the type gives the UI the record in the form ProjectMetadata writes,
    // and a stored value the type cannot read becomes an error here.
    auto metadata = types::ProjectMetadata::from_value(std::move(*value));
    if (!metadata) return std::unexpected(metadata.error());
    return metadata->to_value();
}

Result<json::Value> cmd_save_config_file(ipc::Call& call) {
    const std::string& name = call.string("name");
    if (auto allowed = check_config_name(name); !allowed) return std::unexpected(allowed.error());
    return answer_null(call, query::SaveConfigFile{{}, name, call.json_value("data")});
}

Result<json::Value> cmd_load_config_file(ipc::Call& call) {
    const std::string& name = call.string("name");
    if (auto allowed = check_config_name(name); !allowed) return std::unexpected(allowed.error());
    return broker::send_and_await(call.service<BrokerState>(), query::LoadConfigFile{{}, name});
}

Result<json::Value> cmd_save_convert_settings(ipc::Call& call) {
    return answer_null(call, query::SaveConvertSettings{{}, call.json_value("data")});
}

Result<json::Value> cmd_load_convert_settings(ipc::Call& call) {
    return broker::send_and_await(call.service<BrokerState>(), query::LoadConvertSettings{});
}

Result<json::Value> cmd_save_ui_state(ipc::Call& call) {
    return answer_null(call, query::SaveUiState{{}, call.json_value("data")});
}

Result<json::Value> cmd_load_ui_state(ipc::Call& call) {
    return broker::send_and_await(call.service<BrokerState>(), query::LoadUiState{});
}

}  // namespace

bool is_allowed_config_file(std::string_view name) {
    return std::ranges::find(ALLOWED_CONFIG_FILES, name) != std::end(ALLOWED_CONFIG_FILES);
}

// The argument names must be the ones the handlers ask the call for, here "name" and "data".
std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::service, ipc::Mode;
    // One descriptor serves all the rows, because each handler fetches the BrokerState from its
    // call.
    const auto broker = service<BrokerState>("brokerState");
    return {
        {"cmd_load_config_file", Mode::Async, {arg("name", String), broker}, cmd_load_config_file},
        {"cmd_load_convert_settings", Mode::Async, {broker}, cmd_load_convert_settings},
        {"cmd_load_project_metadata_query", Mode::Async, {broker}, cmd_load_project_metadata_query},
        {"cmd_load_ui_state", Mode::Async, {broker}, cmd_load_ui_state},
        {"cmd_save_config_file", Mode::Async, {arg("name", String), arg("data", Json), broker}, cmd_save_config_file},
        {"cmd_save_convert_settings", Mode::Async, {arg("data", Json), broker}, cmd_save_convert_settings},
        {"cmd_save_ui_state", Mode::Async, {arg("data", Json), broker}, cmd_save_ui_state},
    };
}

}  // namespace commands::project::lifecycle::settings
