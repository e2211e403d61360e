// Where the logs lie and what the active log file holds, for the web UI.
#pragma once
#include <filesystem>
#include <string>

#include "json/value_fwd.hpp"

namespace logging {

struct LogInfo {
    std::string log_dir;        // the application log directory
    std::string log_file_path;  // log_dir joined with the active file's name
    std::string log_content;    // the file's whole text, or a fixed notice
};

inline constexpr const char* LOG_FILE_MISSING_NOTICE = "Log file does not exist yet";
inline constexpr const char* LOG_FILE_UNREADABLE_NOTICE = "Failed to read log file";

// Reads the active log file "ostrel-vivividi.current.log" of log_dir. A missing
// file and one that cannot be read as UTF-8 text give the notices; paths that
// are not UTF-8 are shown with replacement characters.
LogInfo read_log_info(const std::filesystem::path& log_dir);

// {"log_dir": ..., "log_file_path": ..., "log_content": ...}.
json::Value to_json(const LogInfo& info);

}  // namespace logging
