// Only the rows so far: the bodies come with the project commands (see commands/not_available.hpp).
#include "commands/project/rows.hpp"

#include "commands/not_available.hpp"

namespace commands::project {

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::later_service, ipc::Mode;
    return {
        {"check_node_data",
         Mode::Async,
         {arg("nodeId", String), arg("dryRun", Boolean), later_service("brokerState")},
         not_available},
        {"check_project_data", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_add_node",
         Mode::Async,
         {arg("title", String), arg("nodeType", String), arg("parentId", OptionalString), arg("bindId", OptionalString),
          arg("assetIdArg", OptionalString), later_service("manager"), later_service("brokerState")},
         not_available},
        {"cmd_check_migration_needed", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_close_project", Mode::Async, {later_service("activePath"), later_service("brokerState")}, not_available},
        {"cmd_create_project",
         Mode::Async,
         {arg("path", String), arg("name", String), later_service("manager"), later_service("activePath"),
          later_service("brokerState"), later_service("ioLocks")},
         not_available},
        {"cmd_create_sampleproject",
         Mode::Async,
         {arg("path", String), later_service("activePath"), later_service("brokerState")},
         not_available},
        {"cmd_delete_bind_file", Mode::Async, {arg("bindId", String), later_service("brokerState")}, not_available},
        {"cmd_get_initial_node_id", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_get_sample_project_path", Mode::Sync, {}, not_available},
        {"cmd_load_config_file", Mode::Async, {arg("name", String), later_service("brokerState")}, not_available},
        {"cmd_load_convert_settings", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_load_node_content", Mode::Async, {arg("relPath", String), later_service("brokerState")}, not_available},
        {"cmd_load_project_metadata_query", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_load_ui_state", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_lock_project", Mode::Sync, {arg("path", String), later_service("lockState")}, not_available},
        {"cmd_migrate_project", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_open_project",
         Mode::Async,
         {arg("path", String), later_service("activePath"), later_service("brokerState")},
         not_available},
        {"cmd_probe_node_disk",
         Mode::Async,
         {arg("nodeId", String), arg("expectedContentJson", OptionalString), later_service("manager"),
          later_service("activePath")},
         not_available},
        {"cmd_remove_node_file", Mode::Async, {arg("relPath", String), later_service("brokerState")}, not_available},
        {"cmd_rename_project",
         Mode::Async,
         {arg("newName", String), later_service("manager"), later_service("brokerState")},
         not_available},
        {"cmd_save_config_file",
         Mode::Async,
         {arg("name", String), arg("data", Json), later_service("brokerState")},
         not_available},
        {"cmd_save_convert_settings", Mode::Async, {arg("data", Json), later_service("brokerState")}, not_available},
        {"cmd_save_node_content",
         Mode::Async,
         {arg("relPath", String), arg("content", String), later_service("manager"), later_service("brokerState")},
         not_available},
        {"cmd_save_ui_state", Mode::Async, {arg("data", Json), later_service("brokerState")}, not_available},
        {"cmd_search_project", Mode::Async, {arg("query", String), later_service("activePath")}, not_available},
        {"cmd_set_active_bind_id", Mode::Sync, {arg("bindId", OptionalString), later_service("state")}, not_available},
        {"cmd_unlock_project", Mode::Sync, {later_service("lockState")}, not_available},
        {"get_startup_arg", Mode::Sync, {later_service("state")}, not_available},
        {"repair_project_data", Mode::Async, {later_service("brokerState")}, not_available},
    };
}

}  // namespace commands::project
