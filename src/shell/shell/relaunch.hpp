// Starting the application afresh in the running process's place.
#pragma once
#include <string>
#include <vector>

#include "util/result.hpp"

namespace shell {

// Replaces the running process with a fresh start of the same executable and the given
// arguments (program name first). Returns only when that fails.
Result<void> relaunch(const std::vector<std::string>& args);

}  // namespace shell
