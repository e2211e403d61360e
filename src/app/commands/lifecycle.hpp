// The lifecycle commands: the orderly exit, the final shutdown and a quit from outside the UI.
#pragma once
#include <memory>
#include <vector>

#include "ipc/command_row.hpp"
#include "writing_rhythm/exit_in_progress.hpp"

namespace lifecycle {
class LifecycleManager;
}

// Leaving the application: the orderly exit the UI starts, the final shutdown, and the
// shutdown that answers a quit request from outside the UI.
namespace commands::lifecycle {

// What every way out does before the process ends, here without ending it: waits (at most 5 s
// in all) for the commands in flight and the machine events they queued, stops the trees, lets
// the broker write what is queued and runs the shutdown hooks, whose release of the project
// lock comes last.
void shut_down_in_order(shell::AppHandle& app);

// The task behind a held-back quit request: the page's save when a page shows a project, the
// commands in flight and their machine events, trees, hooks (at most 5 s), exit 0. A second
// request while one runs leaves it to the first.
void shutdown_on_exit_request(std::shared_ptr<shell::AppHandle> app,
                              std::shared_ptr<::lifecycle::LifecycleManager> lifecycle);
// Whether that task has begun: it ends the process itself, once its last line is logged.
bool exit_request_shutdown_running();

// Manages the menu's orderly restart: the exit sequence ending in a restart.
void manage_orderly_restart(shell::AppHandle& app);

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::lifecycle
