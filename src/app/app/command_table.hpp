// The command table: every IPC command's row, joined from the command modules, and its lookup.
#pragma once
#include <span>
#include <string_view>
#include <vector>

#include "ipc/command_row.hpp"

namespace app {

// The table of every IPC command, ordered by name length and then by name.
std::span<const ipc::CommandRow> command_table();

// The row of that exact name (byte for byte), if any.
const ipc::CommandRow* find_command(std::string_view name);

// The rows ordered for find_command. A name listed twice is a programming error:
// it stops the process with a message naming the command.
std::vector<ipc::CommandRow> assemble_command_table(std::vector<ipc::CommandRow> rows);

}  // namespace app
