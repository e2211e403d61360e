// The validation commands: checks of the open project's files and of its format version.
#pragma once
#include <string>
#include <vector>

#include "data_check/repair_report.hpp"
#include "ipc/command_row.hpp"

namespace broker {
struct BrokerState;
}

// Checks of the open project's files and of its format version, run inside the storage
// broker so they see the folder it has open, in turn with every other project request.
namespace commands::project::validation {

// The check of one node file of the open project ("nodes/<node_id>.json"). An id that is not
// one plain path component is refused before any request. `dry_run` changes nothing: nothing
// is ever repaired.
Result<data_check::RepairReport> check_node_data(const broker::BrokerState& broker, std::string node_id, bool dry_run);

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::project::validation
