// Renaming a node of a project.
#pragma once
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace nodes {

// Sets a node's title, which lives in the asset record whose file name ends in
// the node id (at any depth of "AssetMetadata"), and stamps `updated_at`.
Result<void> rename_node(const std::filesystem::path& project_dir, const std::string& node_id,
                         const std::string& new_title);

}  // namespace nodes
