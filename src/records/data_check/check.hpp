// Read-only checks of a project's JSON files: each examined file gets one "OK" or "ERROR"
// result. Nothing is ever repaired or written, whatever the caller calls the operation.
#pragma once
#include <filesystem>

#include "data_check/repair_report.hpp"
#include "util/result.hpp"

namespace data_check {

// One result for the file: unreadable, invalid JSON or a shape that fits none of the
// project's files is an "ERROR" result, never a failure.
RepairReport check_node(const std::filesystem::path& file);

// One result for "project.json.zarn" (readable, valid JSON). Fails only with
// "project.json.zarn not found" when there is nothing at its place.
Result<RepairReport> check_project(const std::filesystem::path& project_dir);

// The project-data check the broker runs: check_project, then an "ERROR" result for each bind
// file the bind listing leaves out (unreadable, or no bind), whose details name it. Fails also
// when the "binds" folder cannot be listed.
Result<RepairReport> check_metadata(const std::filesystem::path& project_dir);

// check_node of every entry under `folder` (the folder itself included) whose name ends in
// ".json" exactly, folders alike: depth first, in listing order, without following links into
// folders below it; what cannot be listed is passed over. Never fails.
RepairReport check_nodes_recursive(const std::filesystem::path& folder);

// check_metadata, then check_nodes_recursive of "nodes" when it is there.
Result<RepairReport> check_all(const std::filesystem::path& project_dir);

}  // namespace data_check
