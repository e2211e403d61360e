// Temporary files that an atomic write killed half-way left in a project.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>

namespace stale_temporaries {

// Removes the write temporaries (".<name>.<12 hex>.tmp") last changed longer than `age` ago,
// among the project folder's own files and below its "nodes", "binds", "AssetMetadata",
// "resources" and "config"; a younger one may belong to a write still running. Answers how
// many went. Each is checked and removed in its folder reached without following a link; one
// in "exports" or any other folder, or one a record or a bind keeps, stays. A folder without
// "project.json.zarn" is no project: nothing there is touched.
// Best effort: what cannot be read or removed stays.
std::uint32_t remove_stale_write_temporaries(const std::filesystem::path& project,
                                             std::chrono::seconds age = std::chrono::minutes(1));

}  // namespace stale_temporaries
