#pragma once
#include <atomic>
#include <vector>

#include "ipc/command_row.hpp"

// Leaving the application: the exit sequence the UI starts and the final shutdown.
namespace commands::lifecycle {

// Set once by the first orderly exit (or orderly restart); never reset.
inline std::atomic<bool> EXIT_IN_PROGRESS{false};

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::lifecycle
