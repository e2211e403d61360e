// Every write of a project file and every folder made for one: the write is atomic (the old
// file or the new one, never a torn one), and a failure names the file relative to the project
// (file_names.hpp), e.g. "Cannot write \"resources/a.png\": Read-only file system (os error 30)".
#pragma once
#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace builtin::project {

// Refuses, naming both, a write of `file` (inside the project) through a link: "nodes",
// "binds", "AssetMetadata" and "config" must be folders of the project, and no folder below any
// of its folders may be a link; "resources" and "exports" themselves may be links.
Result<void> check_written_in_project(const std::filesystem::path& file, const std::filesystem::path& project_dir);

// Refused as `check_written_in_project` refuses.
Result<void> write_project_file(const std::filesystem::path& file, std::string_view bytes,
                                const std::filesystem::path& project_dir);

// Creates the folder with its missing parents; "Cannot create folder \"<folder>\": …".
Result<void> make_project_folder(const std::filesystem::path& folder, const std::filesystem::path& project_dir);

}  // namespace builtin::project
