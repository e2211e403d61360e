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

// The lane of the node a call's "relPath" names: one node's writes reach the broker in the
// order they were sent. None for a path that names no node (the call fails on it).
std::optional<std::string> node_writes_lane(const shell::Payload& payload);

}  // namespace commands::project::nodes
