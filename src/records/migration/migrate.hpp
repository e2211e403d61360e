// Bringing a project to the supported format.
#pragma once
#include <filesystem>

#include "migration/types.hpp"
#include "util/result.hpp"

namespace migration::migrate {

// Brings a project to the supported format. No transitions exist yet, so it
// refuses projects newer than this system, copies the project folder to a dated
// backup beside it (unless dry_run or no_backup) and reports; it writes no file
// inside the project.
Result<MigrationResult> run_migration(const std::filesystem::path& project_dir, bool dry_run, bool no_backup);

}  // namespace migration::migrate
