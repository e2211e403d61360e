/*
 * Answers the fixed list of export formats and runs one export through the broker. The run copies
 * the call's arguments and its options record into a RunExport request, waits for the resulting
 * path and returns it. When the call names a plan, the run is also recorded in the statistics
 * database, after the export and without touching its answer.
 */
#include "commands/export_formats.hpp"

#include <algorithm>

#include "broker/broker.hpp"
#include "export/plans.hpp"
#include "runtime/clock.hpp"
#include "statistics_db/stats.hpp"
#include "writing_rhythm/manager.hpp"

namespace commands::export_formats {

namespace {

using broker::BrokerState;
using ::writing_rhythm::WritingRhythmManager;

Result<json::Value> cmd_get_supported_export_formats(ipc::Call&) {
    // "txt" and "aozora" share the extension txt, so the id, not the extension, tells formats
    // apart.
    return json::Value::array({
        {{"id", "txt"}, {"extensions", {"txt"}}, {"label", "Plain Text (.txt)"}},
        {{"id", "aozora"}, {"extensions", {"txt"}}, {"label", "Aozora Bunko (.txt)"}},
        {{"id", "rtf"}, {"extensions", {"rtf"}}, {"label", "Rich Text Format (.rtf)"}},
    });
}

// A plan's manual run counts in the export statistics; the run itself has succeeded, so
// nothing here can fail it.
void record_manual_run(const ipc::Call& call, const std::string& plan_id) {
    auto pool = call.service<WritingRhythmManager>().db_pool();
    // Without a database there is nowhere to record, so the broker is not asked for the settings
    // either.
    if (!pool) return;
    auto settings = broker::send_and_await(call.service<BrokerState>(), broker::query::LoadSettings{});
    std::string project_id;
    // Settings that fail to load, or that hold no string "id", leave project_id empty; the run is
    // still recorded.
    if (settings && settings->is_object() && settings->contains("id") && (*settings)["id"].is_string())
        project_id = (*settings)["id"].get<std::string>();
    // A clock set before the Unix epoch gives a negative time, which is stored as 0.
    const std::int64_t now = std::max<std::int64_t>(0, runtime::system_clock().now_millis());
    (void)statistics_db::stats::record_export(*pool, plan_id, project_id, "manual", now);
}

Result<json::Value> cmd_run_export(ipc::Call& call) {
    const auto& options = call.record<export_::ExportOptions>("options");
    broker::query::RunExport request;
    request.format = call.string("format");
    request.target = call.string("target");
    request.target_bind_id = call.string("targetBindId");
    request.include_export_states = call.strings("includeExportStates");
    // A missing or empty file name exports as "export", while file_name goes on unchanged: for ""
    // the request holds export_name "export" and file_name "".
    request.export_name = options.file_name && !options.file_name->empty() ? *options.file_name : "export";
    request.file_name = options.file_name;
    request.encoding = options.encoding;
    request.ruby_style = options.ruby_style;
    request.local_path = options.local_path;
    auto path = broker::send_and_await(call.service<BrokerState>(), std::move(request));
    // Returning here keeps a failed export out of the statistics.
    if (!path) return std::unexpected(path.error());
    if (auto plan_id = call.optional_string("planId")) record_manual_run(call, *plan_id);
    return json::Value(*path);
}

}  // namespace

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::record_arg, ipc::service, ipc::Mode;
    return {
        {"cmd_get_supported_export_formats", Mode::Sync, {}, cmd_get_supported_export_formats},
        {"cmd_run_export",
         Mode::Async,
         {arg("format", String), arg("target", String), arg("targetBindId", String),
          arg("includeExportStates", StringArray), arg("planId", OptionalString),
          record_arg("options", ipc::read_record<export_::ExportOptions>), service<BrokerState>("brokerState"),
          service<WritingRhythmManager>("state")},
         cmd_run_export},
    };
}

}  // namespace commands::export_formats
