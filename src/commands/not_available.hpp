#pragma once
#include "app/command_row.hpp"

namespace commands {

// The body of a command whose subsystem is not built yet: a plain refusal.
Result<json::Value> not_available(app::Call& call);

}  // namespace commands
