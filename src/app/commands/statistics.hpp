// The statistics commands: editing sessions, activity series, aggregate, rhythm-state and
// export statistics.
#pragma once
#include <vector>

#include "ipc/command_row.hpp"
#include "statistics_db/pool.hpp"

namespace commands::statistics {

// The statistics database of the call's writing-rhythm manager, or "Database not
// initialized".
Result<statistics_db::Pool> database_pool(ipc::Call& call);

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::statistics
