/*
 * Carries out two edits of a project's node tree: moving a node within its bind and giving a
 * node's asset a new title. Both handlers look at the state of the "project_io" machine first and
 * then work through requests to the storage broker, not on files of their own. The move loads one
 * whole bind record, changes it in memory and saves it back under a lock, while the rename is a
 * single request. The table at the end ties both handlers to the arguments and services they read.
 */
#include "commands/project/nodes/tree_commands.hpp"

#include <fmt/format.h>

#include "app_fsm/manager.hpp"
#include "binds/bind_tree.hpp"
#include "binds/binds.hpp"
#include "binds/reorder.hpp"
#include "broker/broker.hpp"
#include "commands/project/binds/bind_lock.hpp"
#include "commands/project/write_guard.hpp"

namespace commands::project::nodes::tree {
namespace {

using states::types::ProjectIoState;

// The lock is made for the project folder and the bind id before the load and lives until the
// return. Another holder of it therefore cannot save between this load and this save and have its
// change overwritten.
Result<json::Value> cmd_reorder_nodes(ipc::Call& call) {
    if (auto writable = ensure_project_io_writable(call.service<app_fsm::FsmManager>()); !writable)
        return err(writable.error());
    const auto& broker = call.service<broker::BrokerState>();
    const std::string& bind_id = call.string("bindId");
    binds::BindLock lock(binds::active_project_folder(call.app()), bind_id);

    auto text = broker::send_and_await(broker, broker::query::LoadBind{{}, bind_id});
    if (!text) return err(text.error());
    auto bind = types::ProjectBind::from_json(*text);
    if (!bind) return err(::binds::in_bind_file(bind.error(), bind_id));
    ::binds::MoveRequest request{call.string("activeId"), call.optional_string("overId"),
                                 call.optional_string("newParentId"), call.optional_boolean("isMovingDownArg")};
    // A refused move returns before the save, so the stored record stays as it was.
    if (auto moved = ::binds::move_node(*bind, request); !moved) return err(moved.error());
    ::binds::recalculate_primary_asset_ids(*bind);
    // Stored under the id the binder asked for, whatever the record's own id says.
    auto saved = broker::send_and_await(broker, broker::query::SaveBind{{}, bind_id, bind->to_json()});
    if (!saved) return err(saved.error());
    // The answer is the record just saved, with its recalculated ids.
    return bind->to_value();
}

Result<json::Value> cmd_rename_node(ipc::Call& call) {
    // Stricter than the write guard: no rename while a save is running.
    const auto state = project_io_state_from(call.service<app_fsm::FsmManager>().get_state("project_io"));
    // Closing is refused here too, although the move above may still write in it.
    if (state != ProjectIoState::Opened)
        return err(fmt::format("Cannot rename node while {}", states::types::state_name(state)));
    const std::string& asset_id = call.string("nodeId");
    // Only the chapter's own record is read and written: a damaged record of another asset
    // (a picture's) does not stop the rename.
    auto renamed = broker::send_and_await(call.service<broker::BrokerState>(),
                                          broker::query::RenameAsset{{}, asset_id, call.string("newTitle")});
    // The broker's text is matched whole, so this must change along with it. For the id "a1",
    // "Asset a1 not found" becomes "Asset metadata for id a1 not found"; other errors pass
    // unchanged.
    if (!renamed && renamed.error() == fmt::format("Asset {} not found", asset_id))
        return err(fmt::format("Asset metadata for id {} not found", asset_id));
    if (!renamed) return err(renamed.error());
    return nullptr;
}

}  // namespace

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::service, ipc::Mode;
    return {
        {"cmd_rename_node",
         Mode::Async,
         {arg("nodeId", String), arg("newTitle", String), service<app_fsm::FsmManager>("manager"),
          service<broker::BrokerState>("brokerState")},
         cmd_rename_node},
        {"cmd_reorder_nodes",
         Mode::Async,
         {arg("activeId", String), arg("overId", OptionalString), arg("newParentId", OptionalString),
          arg("bindId", String), arg("isMovingDownArg", OptionalBoolean), service<app_fsm::FsmManager>("manager"),
          service<broker::BrokerState>("brokerState")},
         cmd_reorder_nodes},
    };
}

}  // namespace commands::project::nodes::tree
