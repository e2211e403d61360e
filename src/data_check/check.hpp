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

// The project-data check the broker runs: the same as check_project.
Result<RepairReport> check_metadata(const std::filesystem::path& project_dir);

}  // namespace data_check
