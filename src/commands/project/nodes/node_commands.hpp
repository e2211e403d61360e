// The node commands of the web UI: node text between the editor and the node files, the disk
// probe that confirms a save, and adding a node to a bind.
#pragma once
#include "ipc/command_row.hpp"

namespace commands::project::nodes {

Result<json::Value> cmd_load_node_content(ipc::Call& call);
Result<json::Value> cmd_save_node_content(ipc::Call& call);
Result<json::Value> cmd_remove_node_file(ipc::Call& call);
Result<json::Value> cmd_probe_node_disk(ipc::Call& call);
Result<json::Value> cmd_add_node(ipc::Call& call);

}  // namespace commands::project::nodes
