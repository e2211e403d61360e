// The background-task layer's command: the UI asks for an activity aggregation of a project.
// The aggregation itself is the work of the tree the runner runs while the Activity panel is
// shown; the command only checks the request.
#pragma once
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::background {

// background_run_aggregation.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::background
