#pragma once
#include <string>
#include <string_view>

#include "app/command_table.hpp"
#include "shell/app_handle.hpp"
#include "shell/invocation.hpp"

namespace app {

// The application's one command handler. True when the name is a command: the
// call has been answered, or a task that answers it has started. False for any
// other name, leaving the invocation to the shell, which rejects it.
bool app_invoke_handler(shell::AppHandle& app, shell::Invocation& invocation);

// Runs one row for a call: inline when the row is synchronous, as a new task
// when it is asynchronous. The invocation is moved out.
void dispatch(const ipc::CommandRow& row, shell::AppHandle& app, shell::Invocation& invocation);

// Installs app_invoke_handler as the shell's command handler.
void install_invoke_handler(shell::AppHandle& app);

// The texts of the dispatcher's own rejections.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail);
std::string missing_key_detail(std::string_view command, std::string_view key);
std::string bytes_payload_detail(std::string_view command, std::string_view key);
std::string not_managed_text(std::string_view param, std::string_view command);

}  // namespace app
