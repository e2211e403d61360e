// The dispatcher: runs the command row a call names, inline or as a task, and answers the call.
#pragma once
#include "app/command_table.hpp"
#include "shell/app_handle.hpp"
#include "shell/invocation.hpp"

namespace app {

// Runs one row for a call: inline when the row is synchronous, as a new task
// when it is asynchronous. The invocation is moved out.
void dispatch(const ipc::CommandRow& row, shell::AppHandle& app, shell::Invocation& invocation);

// Installs the application's one command handler as the shell's: it takes every call that
// names a command, and leaves any other name to the shell, which rejects it.
void install_invoke_handler(shell::AppHandle& app);

}  // namespace app
