// The project commands' rows: lifecycle and node content.
#include "commands/project/rows.hpp"

#include "app_fsm/manager.hpp"
#include "broker/broker.hpp"
#include "builtin/project/io_locks/app_io_locks.hpp"
#include "commands/project/active_state.hpp"
#include "commands/project/lifecycle/project_lifecycle.hpp"
#include "commands/project/nodes/node_commands.hpp"

namespace commands::project {

// Each row joins the name the UI calls to the arguments, the services and the handler that uses
// them. An argument's name is the key its handler asks the call for, and its type goes with the
// accessor used there, so a key or type changed here has to change in the handler as well. The
// rows stand in alphabetical order of their names.
std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::service, ipc::Mode;
    // The save and the removal of a node file end with a lane function, `nodes::node_writes_lane`,
    // which the other rows lack. Commands in one lane take their turns in the order they were
    // sent, so a removal sent after a save does not overtake it. Loading and probing a node have
    // no such turn and may run while a write is still waiting. A new command that writes or
    // removes node files by path needs the same lane to keep that order.
    return {
        {"cmd_add_node",
         Mode::Async,
         {arg("title", String), arg("nodeType", String), arg("parentId", OptionalString), arg("bindId", OptionalString),
          arg("assetIdArg", OptionalString), service<app_fsm::FsmManager>("manager"),
          service<broker::BrokerState>("brokerState")},
         nodes::cmd_add_node},
        {"cmd_close_project",
         Mode::Async,
         {service<ActiveProjectPath>("state"), service<broker::BrokerState>("brokerState")},
         lifecycle::cmd_close_project},
        {"cmd_create_project",
         Mode::Async,
         {arg("path", String), arg("name", String), service<app_fsm::FsmManager>("manager"),
          service<ActiveProjectPath>("state"), service<broker::BrokerState>("brokerState"),
          service<builtin::project::io_locks::AppIoLocks>("ioLocks")},
         lifecycle::cmd_create_project},
        {"cmd_create_sampleproject",
         Mode::Async,
         {arg("path", String), service<ActiveProjectPath>("state"), service<broker::BrokerState>("brokerState")},
         lifecycle::cmd_create_sampleproject},
        {"cmd_load_node_content",
         Mode::Async,
         {arg("relPath", String), service<broker::BrokerState>("brokerState")},
         nodes::cmd_load_node_content},
        {"cmd_open_project",
         Mode::Async,
         {arg("path", String), service<ActiveProjectPath>("state"), service<broker::BrokerState>("brokerState")},
         lifecycle::cmd_open_project},
        {"cmd_probe_node_disk",
         Mode::Async,
         {arg("nodeId", String), arg("expectedContentJson", OptionalString), service<app_fsm::FsmManager>("manager"),
          service<ActiveProjectPath>("activePath")},
         nodes::cmd_probe_node_disk},
        {"cmd_remove_node_file",
         Mode::Async,
         {arg("relPath", String), service<broker::BrokerState>("brokerState")},
         nodes::cmd_remove_node_file,
         nodes::node_writes_lane},
        {"cmd_rename_project",
         Mode::Async,
         {arg("newName", String), service<app_fsm::FsmManager>("manager"), service<broker::BrokerState>("brokerState")},
         lifecycle::cmd_rename_project},
        {"cmd_save_node_content",
         Mode::Async,
         {arg("relPath", String), arg("content", String), service<app_fsm::FsmManager>("manager"),
          service<broker::BrokerState>("brokerState")},
         nodes::cmd_save_node_content,
         nodes::node_writes_lane},
    };
}

}  // namespace commands::project
