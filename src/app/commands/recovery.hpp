// The recovery file: the documents the page could not save when the writer left, kept in the
// data folder (recovery/<project id>.json) until the next opening of that project takes them
// back or lets them go.
#pragma once
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::recovery {

inline constexpr const char* FOLDER = "recovery";

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::recovery
