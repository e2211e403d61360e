// One export run: a bind of a project folder, walked in rank order, its included nodes joined
// into one document, written by the format's exporter into "exports" or a chosen folder.
// Manual exports (the broker) and automatic ones (the export triggers) both run this.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace removal {
class KeptIndex;
}

namespace export_ {

// What one run exports, and where and how it writes it.
struct ExportRequest {
    std::string project_folder;
    std::string format;  // "txt", "aozora", "rtf", …
    std::string target;  // "exports" (the project's folder of that name) or "local" (`local_path`)
    std::string bind_id;
    std::vector<std::string> include_states;  // the export states of the nodes taken
    std::string default_name;                 // the file's base name when `file_name` is absent or empty
    std::optional<std::string> file_name{};
    std::optional<std::string> encoding{};
    std::optional<std::string> ruby_style{};
    std::optional<std::string> local_path{};
    removal::KeptIndex* kept = nullptr;  // the open project's, asked before a file is replaced
};

// Answers the written file's path. The base name must be one plain file name, and a local
// folder must be an absolute path. A node whose asset record says it is no text (a picture, a
// video) and has no node file is passed over with a log line; any other node that cannot be
// read fails the run as everything else does, with its text (and a log line); a failed run
// writes no file.
Result<std::string> run_export_internal(const ExportRequest& request);

}  // namespace export_
