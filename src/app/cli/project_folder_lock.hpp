// The project lock as the maintenance subcommands take it: always prefixed the same way, and,
// where the folder is only guessed from a file's path, only on a real project folder, so that
// no stray ".lock" is created beside other files.
#pragma once
#include <filesystem>
#include <optional>

#include "lock/project_lock.hpp"
#include "util/result.hpp"

namespace cli::project_folder_lock {

using lock::ProjectLock;

// The lock on `folder`; fails with "Could not acquire project lock: ...".
Result<ProjectLock> acquire(const std::filesystem::path& folder);

// The lock on `folder` when it is a project folder; an existing folder that is none is refused
// with "\"<folder>\" is not a project folder" before anything is made there.
Result<ProjectLock> acquire_project(const std::filesystem::path& folder);

// True for a directory holding a file (or a link to one) named "project.json.zarn". Any failure
// to look says no.
bool is_project_folder(const std::filesystem::path& folder);

// The lock when `folder` is a project folder, none otherwise.
Result<std::optional<ProjectLock>> acquire_if_project(const std::optional<std::filesystem::path>& folder);

}  // namespace cli::project_folder_lock
