// Small commands answered from fixed data of the backend.
#pragma once
#include <string>
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::app_info {

// [boot time, ready time] in milliseconds since the Unix epoch, 0 while unset.
Result<json::Value> get_startup_timestamps(ipc::Call& call);
// The terms of use and the privacy policy with their SHA-256 digests.
Result<json::Value> get_legal_data(ipc::Call& call);
Result<json::Value> greet(ipc::Call& call);
// The project format version this build reads and writes.
Result<json::Value> get_supported_format_version(ipc::Call& call);
Result<json::Value> get_asset_capability_catalog(ipc::Call& call);
// The editor's toolbar and bubble-menu actions for the optional `locale`.
Result<json::Value> get_editor_action_catalog(ipc::Call& call);

std::string greeting(const std::string& name);

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::app_info
