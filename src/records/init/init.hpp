// A new project's folder and files, and the renaming of a project.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace init {

// The name of a new project becomes one new folder inside the chosen one: joined as a path,
// "../x" or "/abs" would put the project elsewhere, and "." or "" would make the chosen folder
// itself a project. "The project name \"../x\" cannot name a folder of its own: …".
Result<void> check_folder_name(std::string_view name);

// Lays out a new project: the folder (with missing parents), "nodes", "binds",
// "AssetMetadata", "resources", a fresh "project.json.zarn" and the "Main Bind".
// A folder that already holds "project.json.zarn" is refused, so an existing
// project never loses its identity.
Result<void> create_project(const std::filesystem::path& project_dir, const std::string& name);

// The refusals every road to a new project shares, before anything is written: a folder that
// already holds a project, and a plain file where the project or one of its folders belongs.
Result<void> check_creatable(const std::filesystem::path& project_dir);

// Changes the display name in "project.json.zarn" and stamps `updated_at`.
// Every other member, including ones this version does not know, is kept.
Result<void> rename_project(const std::filesystem::path& project_dir, const std::string& new_name);

}  // namespace init
