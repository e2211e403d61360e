/*
 * Gathers the log paths and the text of the active log file into one LogInfo and turns that into
 * JSON. Failures to read are not returned as errors: a notice takes the place of the content,
 * while both paths are filled in either way.
 */
#include "logging/log_info.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "json/value.hpp"
#include "logging/file_writer.hpp"
#include "text/utf8.hpp"

namespace logging {

namespace fs = std::filesystem;

namespace {

// A path as text; bytes that are not UTF-8 become U+FFFD.
std::string lossy_text(const fs::path& path) { return text::utf8::lossy(path.native()); }

}  // namespace

LogInfo read_log_info(const fs::path& log_dir) {
    const fs::path file = log_dir / ACTIVE_LOG_FILE_NAME;
    LogInfo info{lossy_text(log_dir), lossy_text(file), {}};
    std::error_code ec;
    // With an error code, exists returns false instead of throwing, so a failed check gives the
    // missing notice too.
    if (!fs::exists(file, ec)) {
        info.log_content = LOG_FILE_MISSING_NOTICE;
        return info;
    }
    std::ifstream in(file, std::ios::binary);
    // Opening a directory for reading can succeed, hence the separate test for a regular file.
    if (!fs::is_regular_file(file, ec) || !in) {
        info.log_content = LOG_FILE_UNREADABLE_NOTICE;
        return info;
    }
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        info.log_content = LOG_FILE_UNREADABLE_NOTICE;
        return info;
    }
    info.log_content = text::utf8::valid(text) ? std::move(text) : LOG_FILE_UNREADABLE_NOTICE;
    return info;
}

json::Value to_json(const LogInfo& info) {
    json::Value out = json::Value::object();
    out["log_dir"] = info.log_dir;
    out["log_file_path"] = info.log_file_path;
    out["log_content"] = info.log_content;
    return out;
}

}  // namespace logging
