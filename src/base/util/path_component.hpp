// Ids that become file names (binds, nodes, assets, …) must be one plain path component, so a
// crafted id can never reach outside the folder it is stored in. Check before building a path.
#pragma once
#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace util {

// Succeeds when `id` is one plain component: not empty, no "/" or "\", no NUL, not "." or ".."
// (which also rules out absolute paths). `what` names the id in the error, e.g. "bind id":
//   "invalid bind id: it is empty"
//   "invalid bind id `a/b`: it must not contain \"/\" or \"\\\""
//   "invalid bind id: it must not contain a NUL character"
//   "invalid bind id `..`: \".\" and \"..\" are not names"
Result<void> check_path_component(std::string_view id, std::string_view what = "id");

// `folder / (id + suffix)` once `id` passed the check above.
Result<std::filesystem::path> child_path(const std::filesystem::path& folder, std::string_view id,
                                         std::string_view suffix = "", std::string_view what = "id");

}  // namespace util
