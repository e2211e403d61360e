// Opening, creating, renaming and closing projects through the storage broker. The broker
// switches projects only once a request has succeeded; `ActiveProjectPath` follows it after the
// reply, so both always name the same folder (up to the "file://" an open keeps).
#pragma once
#include "ipc/command_row.hpp"

namespace commands::project::lifecycle {

Result<json::Value> cmd_open_project(ipc::Call& call);
Result<json::Value> cmd_create_project(ipc::Call& call);
Result<json::Value> cmd_create_sampleproject(ipc::Call& call);
Result<json::Value> cmd_rename_project(ipc::Call& call);
Result<json::Value> cmd_close_project(ipc::Call& call);

}  // namespace commands::project::lifecycle
