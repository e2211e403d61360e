// The coded error vocabulary for the web UI and its native error dialog.
#pragma once
#include <any>
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::error_dialog {

// Every ErrorCode as {"code", "label", "tag"}, in member order.
Result<json::Value> cmd_get_error_codes(ipc::Call& call);
// Shows the error dialog for `code` and `message`; answers null without waiting
// for the user.
Result<json::Value> cmd_show_error_dialog(ipc::Call& call);

// Reads the `code` argument: a member name ("IoError"), never a label or number.
Result<std::any> read_code_argument(const json::Value& value);

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::error_dialog
