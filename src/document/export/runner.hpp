// One export run: a bind of a project folder, walked in rank order, its included nodes joined
// into one document, written by the format's exporter into "exports" or a chosen folder.
// Manual exports (the broker) and automatic ones (the export triggers) both run this.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace export_ {

// Answers the written file's path. `default_name` is the base name when `file_name` is absent
// or empty; either way the base must be one plain file name, and a local folder must be an
// absolute path. A node whose asset record says it is no text (a picture, a video) and has no
// node file is passed over with a log line; any other node that cannot be read fails the run as
// everything else does, with its text (and a log line); a failed run writes no file.
Result<std::string> run_export_internal(std::string_view project_folder, std::string_view format,
                                        std::string_view target, std::string_view bind_id,
                                        const std::vector<std::string>& include_states, std::string_view default_name,
                                        const std::optional<std::string>& file_name,
                                        const std::optional<std::string>& encoding,
                                        const std::optional<std::string>& ruby_style,
                                        const std::optional<std::string>& local_path);

}  // namespace export_
