// The application's state machines as the UI sees them: definitions, states, telemetry
// and the events the UI sends.
#pragma once
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::fsm {

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::fsm
