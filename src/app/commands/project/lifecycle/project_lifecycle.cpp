/*
 * Checks what the UI asks for, passes it to the storage broker and keeps the shared
 * `ActiveProjectPath` in step. The checks come before the query, so a refused call changes neither
 * the broker's project nor the path. Opening and both ways of creating end in `metadata_reply`,
 * which sets the path; closing clears it, and renaming leaves it alone. Creating a named project
 * and renaming also need the project I/O machine Closed, which opening, closing and the sample do
 * not ask for.
 */
#include "commands/project/lifecycle/project_lifecycle.hpp"

#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "app_fsm/active_state.hpp"
#include "app_fsm/manager.hpp"
#include "broker/broker.hpp"
#include "commands/project/write_guard.hpp"
#include "init/init.hpp"
#include "lock/app_io_locks.hpp"
#include "lock/project_lock.hpp"
#include "lock/project_lock_manager.hpp"
#include "sample_project/simulator.hpp"
#include "text/utf8.hpp"
#include "util/absolute_path.hpp"

namespace commands::project::lifecycle {
namespace {

using states::types::ProjectIoState;

// The name given to the project, not to its folder: the sample is created at the very path the UI
// sends.
constexpr const char* SAMPLE_PROJECT_NAME = "Sample Project";
constexpr std::string_view FILE_SCHEME = "file://";

// The folder the UI names, as an absolute path with or without "file://" (as the broker takes it).
Result<void> check_absolute_folder(std::string_view folder, std::string_view argument) {
    if (folder.starts_with(FILE_SCHEME)) folder.remove_prefix(FILE_SCHEME.size());
    return util::check_absolute_path(folder, argument);
}

// The folder an open may bind the broker to: one the UI can lock, and not one whose lock another
// process holds (its saves would write into a project open there).
Result<void> check_openable_folder(std::string_view folder) {
    // The lock functions work on a plain path, so the scheme must go first.
    if (folder.starts_with(FILE_SCHEME)) folder.remove_prefix(FILE_SCHEME.size());
    namespace lock = ::lock;
    // Whether the folder can be locked at all is settled before asking who holds its lock.
    if (auto lockable = lock::check_lockable_folder(folder); !lockable) return lockable;
    return lock::ProjectLock::check_not_held_elsewhere(folder);
}

// An empty `path` means that no project is open. A lock that cannot be taken is returned as an
// error and leaves the old value in place.
Result<void> set_active_path(app_fsm::ActiveProjectPath& active, std::optional<std::string> path) {
    auto held = active.path.lock();
    if (!held) return err(held.error());
    **held = std::move(path);
    return {};
}

// Creating and renaming a project need the project I/O machine Closed.
Result<void> require_closed(const app_fsm::FsmManager& manager, std::string_view refusal) {
    // `refusal` is the start of the message: "Cannot create project" becomes "Cannot create
    // project while", followed by the name of the current state.
    auto state = project_io_state_from(manager.get_state("project_io"));
    if (state == ProjectIoState::Closed) return {};
    return err(fmt::format("{} while {}", refusal, states::types::state_name(state)));
}

// The shared end of open and create. When the broker failed, its error is returned before the path
// is touched, so the previously active project stays named.
Result<json::Value> metadata_reply(Result<types::ProjectMetadata> metadata, app_fsm::ActiveProjectPath& active,
                                   std::string path) {
    if (!metadata) return err(metadata.error());
    if (auto set = set_active_path(active, std::move(path)); !set) return err(set.error());
    return metadata->to_value();
}

Result<json::Value> cmd_open_project(ipc::Call& call) {
    const std::string& path = call.string("path");
    if (auto openable = check_openable_folder(path); !openable) return err(openable.error());
    // The query and the active path both get the string as the UI sent it; only the check above
    // looked at it without the scheme.
    auto opened = broker::send_and_await(call.service<broker::BrokerState>(), broker::query::OpenProject{{}, path});
    return metadata_reply(std::move(opened), call.service<app_fsm::ActiveProjectPath>(), path);
}

// Creates the project in a new folder below `path`: path "/home/a" and name "Novel" give
// "/home/a/Novel".
Result<json::Value> cmd_create_project(ipc::Call& call) {
    const std::string& path = call.string("path");
    const std::string& name = call.string("name");
    if (auto closed = require_closed(call.service<app_fsm::FsmManager>(), "Cannot create project"); !closed)
        return err(closed.error());
    // Must come before the join below: joining with an absolute right-hand side drops the left
    // one, so an unchecked name could replace `path` altogether.
    if (auto named = init::check_folder_name(name); !named) return err(named.error());
    if (auto absolute = check_absolute_folder(path, "path"); !absolute) return err(absolute.error());
    // This one text is the lock's key, the broker's folder and the active path, so all three agree
    // even when the lossy conversion changed something.
    const std::string folder = text::utf8::lossy((std::filesystem::path(path) / name).native());
    // Held across the whole exchange, so two creates of one folder never overlap.
    auto folder_lock = call.service<::lock::io_locks::AppIoLocks>().get_lock(folder);
    // Declared after `folder_lock`, so it unlocks before that handle is released. It also covers
    // setting the active path, since the return value is built before the guard goes.
    std::lock_guard hold(*folder_lock);
    auto created =
        broker::send_and_await(call.service<broker::BrokerState>(), broker::query::CreateProject{{}, folder, name});
    return metadata_reply(std::move(created), call.service<app_fsm::ActiveProjectPath>(), folder);
}

// Works in two steps: the broker creates an empty project at `path`, then the simulation fills it
// through the same broker.
Result<json::Value> cmd_create_sampleproject(ipc::Call& call) {
    const std::string& path = call.string("path");
    const auto& broker_state = call.service<broker::BrokerState>();
    auto& active = call.service<app_fsm::ActiveProjectPath>();
    if (auto absolute = check_absolute_folder(path, "path"); !absolute) return err(absolute.error());
    auto created = broker::send_and_await(broker_state, broker::query::CreateProject{{}, path, SAMPLE_PROJECT_NAME});
    // Nothing to close here: a failed creation leaves the broker on the project it had.
    if (!created) return err(created.error());
    if (auto filled = sample_project::run_sample_project_simulation(broker_state); !filled) {
        // The broker now holds a half-filled project: close it, so that it and the readers of
        // the active path never name different projects.
        (void)broker::send_and_await(broker_state, broker::query::CloseProject{});
        (void)set_active_path(active, std::nullopt);
        // The results of both cleanup calls are dropped, so the page is told why the filling
        // failed and not how the cleanup went.
        return err(fmt::format("Failed to populate sample data: {}", filled.error()));
    }
    // `created` is the metadata from the creation, before the filling. The path is set only now,
    // so its readers are not pointed at a half-filled sample.
    return metadata_reply(std::move(created), active, path);
}

// The query carries the new name and no folder: which project is meant is up to the broker.
Result<json::Value> cmd_rename_project(ipc::Call& call) {
    const std::string& new_name = call.string("newName");
    if (auto closed = require_closed(call.service<app_fsm::FsmManager>(), "Cannot rename project"); !closed)
        return err(closed.error());
    auto renamed =
        broker::send_and_await(call.service<broker::BrokerState>(), broker::query::RenameProject{{}, new_name});
    if (!renamed) return err(renamed.error());
    return json::Value(nullptr);
}

// The path is cleared only after the broker has closed the project. If the close fails, the path
// goes on naming the project.
Result<json::Value> cmd_close_project(ipc::Call& call) {
    auto closed = broker::send_and_await(call.service<broker::BrokerState>(), broker::query::CloseProject{});
    if (!closed) return err(closed.error());
    if (auto set = set_active_path(call.service<app_fsm::ActiveProjectPath>(), std::nullopt); !set)
        return err(set.error());
    return json::Value(nullptr);
}

}  // namespace

// Every handler waits for a broker reply, and every row is Async. A service that a handler fetches
// is listed in its row, so a new `call.service` belongs here too.
std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::service, ipc::Mode;
    return {
        {"cmd_close_project",
         Mode::Async,
         {service<app_fsm::ActiveProjectPath>("state"), service<broker::BrokerState>("brokerState")},
         cmd_close_project},
        {"cmd_create_project",
         Mode::Async,
         {arg("path", String), arg("name", String), service<app_fsm::FsmManager>("manager"),
          service<app_fsm::ActiveProjectPath>("state"), service<broker::BrokerState>("brokerState"),
          service<::lock::io_locks::AppIoLocks>("ioLocks")},
         cmd_create_project},
        {"cmd_create_sampleproject",
         Mode::Async,
         {arg("path", String), service<app_fsm::ActiveProjectPath>("state"),
          service<broker::BrokerState>("brokerState")},
         cmd_create_sampleproject},
        {"cmd_open_project",
         Mode::Async,
         {arg("path", String), service<app_fsm::ActiveProjectPath>("state"),
          service<broker::BrokerState>("brokerState")},
         cmd_open_project},
        {"cmd_rename_project",
         Mode::Async,
         {arg("newName", String), service<app_fsm::FsmManager>("manager"), service<broker::BrokerState>("brokerState")},
         cmd_rename_project},
    };
}

}  // namespace commands::project::lifecycle
