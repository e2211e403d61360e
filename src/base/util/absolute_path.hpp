// Folders the UI names must be absolute: a relative one would be resolved against the working
// folder of the process, wherever it was started. The command line resolves its own relative
// arguments before it calls anything, so this is for the UI's commands.
#pragma once
#include <string_view>

#include "util/result.hpp"

namespace util {

// Succeeds for an absolute path. `what` names the argument in the error:
//   "invalid path \"relsample\": it must be an absolute path"
Result<void> check_absolute_path(std::string_view path, std::string_view what);

}  // namespace util
