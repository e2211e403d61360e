/*
 * Serves the UI's two log commands: one hands a batch of entries to the log manager, the other
 * returns what is known about the application's log directory. The table rows tie each command
 * name to its handler and, for the batch, to the reader that parses the argument before the
 * handler fetches it.
 */
#include "commands/logging.hpp"

#include <vector>

#include "logging/log_info.hpp"
#include "logging/manager.hpp"

namespace commands::logging {

json::Status json_read(json::Deserializer& de, AppLogEntry& entry) {
    return json::read_struct(
        de, "AppLogEntry",
        {json::field("level", entry.level), json::field("code", entry.code), json::field("feature", entry.feature),
         json::field("message", entry.message), json::field("timestamp", entry.timestamp)});
}

// The result must hold exactly the vector type that log_batch asks for under "entries"; change
// both together.
Result<std::any> read_entries_argument(const json::Value& value) {
    return ipc::read_record<std::vector<AppLogEntry>>(value);
}

Result<json::Value> log_batch(ipc::Call& call) {
    const auto& entries = call.record<std::vector<AppLogEntry>>("entries");
    const auto& log = call.service<::logging::LogManager>();
    for (const auto& entry : entries) log.log_view_entry(entry.level, entry.code, entry.feature, entry.message);
    return json::Value(nullptr);
}

Result<json::Value> get_log_info(ipc::Call& call) {
    auto dir = call.app().app_log_dir();
    // Without a log directory there is nothing to read, so its error becomes the reply.
    if (!dir) return std::unexpected(dir.error());
    return ::logging::to_json(::logging::read_log_info(*dir));
}

std::vector<ipc::CommandRow> rows() {
    using ipc::record_arg, ipc::service, ipc::Mode;
    return {
        {"get_log_info", Mode::Async, {}, get_log_info},
        {"log_batch",
         Mode::Async,
         {record_arg("entries", read_entries_argument), service<::logging::LogManager>("logManager")},
         log_batch},
    };
}

}  // namespace commands::logging
