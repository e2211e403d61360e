// What the storage back-ends answer while no project is open.
#pragma once

namespace sitter {

// What every back-end operation answers while no project is open.
inline constexpr const char* NO_ACTIVE_PROJECT_PATH = "No active project path set";

}  // namespace sitter
