// The project commands' rows. Lifecycle and node commands have their bodies; the others answer
// not available until theirs are built (see commands/not_available.hpp).
#include "commands/project/rows.hpp"

#include "app_fsm/manager.hpp"
#include "broker/broker.hpp"
#include "builtin/project/io_locks/app_io_locks.hpp"
#include "commands/not_available.hpp"
#include "commands/project/active_state.hpp"
#include "commands/project/lifecycle/project_lifecycle.hpp"
#include "commands/project/nodes/node_commands.hpp"

namespace commands::project {

// Each call builds a fresh table. A row holds the command's name, its mode, the arguments with the
// services it takes, and the body. The names lifecycle:: and nodes:: resolve to the namespaces
// inside commands::project, because the inner scope is searched first; commands::lifecycle, which
// has the application exit rows, is a different one. A new body therefore has to be declared in
// the inner namespaces or be qualified in full.
std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::later_service, ipc::service, ipc::Mode;
    // Rows are sorted by command name, which makes a duplicate easy to spot when adding one. Here
    // each row with a body takes its services through service<T> and runs Async, while those
    // answering not_available name theirs with later_service or take none. The strings are names
    // and the template argument is the type, so "manager" stands for app_fsm::FsmManager wherever
    // it has a type in this table. Optional values need OptionalString: "bindId" is optional for
    // cmd_add_node but required for cmd_delete_bind_file. cmd_probe_node_disk takes the active
    // path and no broker, unlike the other node commands with bodies.
    return {
        {"check_node_data",
         Mode::Async,
         {arg("nodeId", String), arg("dryRun", Boolean), later_service("brokerState")},
         not_available},
        {"check_project_data", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_add_node",
         Mode::Async,
         {arg("title", String), arg("nodeType", String), arg("parentId", OptionalString), arg("bindId", OptionalString),
          arg("assetIdArg", OptionalString), service<app_fsm::FsmManager>("manager"),
          service<broker::BrokerState>("brokerState")},
         nodes::cmd_add_node},
        {"cmd_check_migration_needed", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_close_project",
         Mode::Async,
         {service<ActiveProjectPath>("activePath"), service<broker::BrokerState>("brokerState")},
         lifecycle::cmd_close_project},
        {"cmd_create_project",
         Mode::Async,
         {arg("path", String), arg("name", String), service<app_fsm::FsmManager>("manager"),
          service<ActiveProjectPath>("activePath"), service<broker::BrokerState>("brokerState"),
          service<builtin::project::io_locks::AppIoLocks>("ioLocks")},
         lifecycle::cmd_create_project},
        {"cmd_create_sampleproject",
         Mode::Async,
         {arg("path", String), service<ActiveProjectPath>("activePath"), service<broker::BrokerState>("brokerState")},
         lifecycle::cmd_create_sampleproject},
        {"cmd_delete_bind_file", Mode::Async, {arg("bindId", String), later_service("brokerState")}, not_available},
        {"cmd_get_initial_node_id", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_get_sample_project_path", Mode::Sync, {}, not_available},
        {"cmd_load_config_file", Mode::Async, {arg("name", String), later_service("brokerState")}, not_available},
        {"cmd_load_convert_settings", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_load_node_content",
         Mode::Async,
         {arg("relPath", String), service<broker::BrokerState>("brokerState")},
         nodes::cmd_load_node_content},
        {"cmd_load_project_metadata_query", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_load_ui_state", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_lock_project", Mode::Sync, {arg("path", String), later_service("lockState")}, not_available},
        {"cmd_migrate_project", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_open_project",
         Mode::Async,
         {arg("path", String), service<ActiveProjectPath>("activePath"), service<broker::BrokerState>("brokerState")},
         lifecycle::cmd_open_project},
        {"cmd_probe_node_disk",
         Mode::Async,
         {arg("nodeId", String), arg("expectedContentJson", OptionalString), service<app_fsm::FsmManager>("manager"),
          service<ActiveProjectPath>("activePath")},
         nodes::cmd_probe_node_disk},
        {"cmd_remove_node_file",
         Mode::Async,
         {arg("relPath", String), service<broker::BrokerState>("brokerState")},
         nodes::cmd_remove_node_file},
        {"cmd_rename_project",
         Mode::Async,
         {arg("newName", String), service<app_fsm::FsmManager>("manager"), service<broker::BrokerState>("brokerState")},
         lifecycle::cmd_rename_project},
        {"cmd_save_config_file",
         Mode::Async,
         {arg("name", String), arg("data", Json), later_service("brokerState")},
         not_available},
        {"cmd_save_convert_settings", Mode::Async, {arg("data", Json), later_service("brokerState")}, not_available},
        {"cmd_save_node_content",
         Mode::Async,
         {arg("relPath", String), arg("content", String), service<app_fsm::FsmManager>("manager"),
          service<broker::BrokerState>("brokerState")},
         nodes::cmd_save_node_content},
        {"cmd_save_ui_state", Mode::Async, {arg("data", Json), later_service("brokerState")}, not_available},
        {"cmd_search_project", Mode::Async, {arg("query", String), later_service("activePath")}, not_available},
        {"cmd_set_active_bind_id", Mode::Sync, {arg("bindId", OptionalString), later_service("state")}, not_available},
        {"cmd_unlock_project", Mode::Sync, {later_service("lockState")}, not_available},
        {"get_startup_arg", Mode::Sync, {later_service("state")}, not_available},
        {"repair_project_data", Mode::Async, {later_service("brokerState")}, not_available},
    };
}

}  // namespace commands::project
