// The format version a project folder records.
#pragma once
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace migration {

// The "version" text recorded in the project's "project.json.zarn", unchanged.
Result<std::string> detect_version(const std::filesystem::path& project_dir);

}  // namespace migration
