// What a later launch of the program hands to the running one.
#pragma once
#include <string>
#include <vector>

#include "shell/app_handle.hpp"

namespace app {

// A later launch of the program, stopped from becoming a second process, handed its
// arguments to this one: they go to the UI as "single-instance", unchanged and in order.
// The working directory is not used, nothing is stored and no window is raised.
void on_second_instance(shell::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace app
