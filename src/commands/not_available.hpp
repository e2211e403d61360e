#pragma once
#include "ipc/command_row.hpp"

namespace commands {

// The body of a command whose subsystem is not built yet: a plain refusal. Such a row
// already sits in the list of the module that will own it, with later_service for the
// services not built yet; whoever builds the body replaces both in that row
// (later_service("x") becomes service<T>("x"), the name kept).
Result<json::Value> not_available(ipc::Call& call);

}  // namespace commands
