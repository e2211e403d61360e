#pragma once
#include <vector>

#include "ipc/command_row.hpp"

// The writing-rhythm engine: the UI's key and edit events, flushes, history and status.
namespace commands::writing_rhythm {

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::writing_rhythm
