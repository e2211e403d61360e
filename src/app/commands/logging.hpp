// The web UI's side of the log system: its own entries, and where the logs lie.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ipc/command_row.hpp"
#include "json/read.hpp"
#include "log_codes/log_code.hpp"
#include "logging/types.hpp"

namespace commands::logging {

// One entry the UI logs; `timestamp` is the UI's time and does not reach the
// written line, which carries the time the backend writes it.
struct AppLogEntry {
    ::logging::LogLevel level = ::logging::LogLevel::Info;
    std::optional<log_codes::LogCode> code;
    std::string feature;
    std::string message;
    double timestamp = 0.0;
};

json::Status json_read(json::Deserializer& de, AppLogEntry& entry);

// Reads the `entries` argument of log_batch: an array of AppLogEntry; one bad
// entry rejects the whole batch before anything is logged.
Result<std::any> read_entries_argument(const json::Value& value);

// Hands every entry to the log manager in array order; answers null.
Result<json::Value> log_batch(ipc::Call& call);
// {"log_dir", "log_file_path", "log_content"} of the application log directory.
Result<json::Value> get_log_info(ipc::Call& call);

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::logging
