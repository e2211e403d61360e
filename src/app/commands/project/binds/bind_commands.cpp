/*
 * Turns each bind command into broker queries and the replies into JSON; `rows` ties the command
 * names to the handlers. Listing does the most: it makes sure a trash and one other bind exist,
 * then reads each bind for its name. It takes the project's listing lock first and a bind's own
 * lock only while creating that bind. Saving takes just the bind's lock, and loading, finding and
 * deleting take none. Nodes are normalized both on the way out to the page and on the way in to
 * the file.
 */
#include "commands/project/binds/bind_commands.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app_fsm/manager.hpp"
#include "binds/binds.hpp"
#include "broker/broker.hpp"
#include "commands/project/binds/bind_lock.hpp"
#include "commands/project/write_guard.hpp"
#include "ipc/events.hpp"
#include "ipc/null_reply.hpp"
#include "logging/log.hpp"
#include "util/path_component.hpp"
#include "util/uuid.hpp"

namespace commands::project::binds {
namespace {

using ::binds::normalize_bind_nodes;
using ::binds::TRASH_BIND_ID;

// Both names are used only when a bind is created. A listing shows the name stored in the bind
// file, so changing these affects new binds only.
constexpr const char* TRASH_BIND_NAME = "Trash";
constexpr const char* MAIN_BIND_NAME = "Main Bind";

// Saves a bind with no content beyond id and name, under that bind's lock. `bind.id` must be a
// copy: the query moves `id` out before `to_json` runs, as braces evaluate left to right.
Result<void> create_bind(const broker::BrokerState& broker, const std::string& folder, std::string id,
                         std::string name) {
    BindLock lock(folder, id);
    types::ProjectBind bind;
    bind.id = id;
    bind.name = std::move(name);
    return broker::send_and_await(broker, broker::query::SaveBind{{}, std::move(id), bind.to_json()});
}

// Takes a new UUID each time, so it adds a bind beside the existing ones instead of replacing one.
// The descriptor comes back only after the save succeeded.
Result<types::BindDescriptor> make_main_bind(const broker::BrokerState& broker, const std::string& folder) {
    types::BindDescriptor made{util::new_uuid_v7_text(), MAIN_BIND_NAME};
    if (auto saved = create_bind(broker, folder, made.id, made.name); !saved) return err(saved.error());
    logging::info(log_codes::LogCode::StgInfoGeneric,
                  fmt::format("Auto-generated Main Bind {} on backend because no active binds existed", made.id));
    return made;
}

// The bind stored under the id; a file that does not read as a bind is named in the failure.
Result<types::ProjectBind> read_bind(const broker::BrokerState& broker, const std::string& id) {
    auto text = broker::send_and_await(broker, broker::query::LoadBind{{}, id});
    if (!text) return err(text.error());
    auto bind = types::ProjectBind::from_json(*text);
    if (!bind) return err(::binds::in_bind_file(bind.error(), id));
    return bind;
}

// Replies with the id and name of each readable bind except the trash. For a project with no
// binds, the trash and then a main bind are created, and the reply has one entry.
Result<json::Value> cmd_list_binds(ipc::Call& call) {
    const auto& broker = call.service<broker::BrokerState>();
    const std::string folder = active_project_folder(call.app());
    // Must come before ListBinds, so that the ids read below include whatever an earlier listing
    // created. It stays held until the handler returns.
    BindListingLock listing(folder);

    auto ids = broker::send_and_await(broker, broker::query::ListBinds{});
    if (!ids) return err(ids.error());
    auto is_trash = [](const std::string& id) { return id == TRASH_BIND_ID; };
    if (std::ranges::none_of(*ids, is_trash)) {
        // A project on read-only media still opens: its trash is empty, and is written by the
        // first listing that can write it.
        auto made = create_bind(broker, folder, TRASH_BIND_ID, TRASH_BIND_NAME);
        if (!made && made.error() == broker::CHANNEL_CLOSED) return err(made.error());
        ids->push_back(TRASH_BIND_ID);
        if (made) logging::info(log_codes::LogCode::StgInfoGeneric, "Auto-generated Trash Bind because it was missing");
    }
    // True when nothing but the trash is there: [trash] gets a main bind, [trash, a] does not.
    // Unlike the trash, a main bind that cannot be saved ends the listing with an error.
    if (std::ranges::all_of(*ids, is_trash)) {
        auto made = make_main_bind(broker, folder);
        if (!made) return err(made.error());
        ids->push_back(made->id);
    }

    json::Value listed = json::Value::array();
    json::Value unreadable = json::Value::array();
    for (const auto& id : *ids) {
        // Skipped before it is read, so a damaged trash file is not reported as unreadable here.
        if (is_trash(id)) continue;
        auto bind = read_bind(broker, id);
        if (!bind) {
            // A closed channel says nothing about the file. Going on would report binds as
            // unreadable that were never read.
            if (bind.error() == broker::CHANNEL_CLOSED) return err(bind.error());
            // Passed over and left as it is; the log and the page name it.
            logging::warn(log_codes::LogCode::StgInfoGeneric, "Bind file passed over: " + bind.error());
            unreadable.push_back(bind.error());
            continue;
        }
        listed.push_back(types::BindDescriptor{bind->id, bind->name}.to_value());
    }
    if (unreadable.empty()) return listed;
    // With binds a and b both unreadable, `unreadable` has two entries and `listed` none, so one
    // main bind is added. Later listings find that bind and add no further one while it reads.
    if (listed.empty()) {
        // Only the trash reads: the project opens on a new main bind beside the files it could not read.
        auto made = make_main_bind(broker, folder);
        if (!made) return err(made.error());
        listed.push_back(made->to_value());
    }
    (void)call.app().emit(ipc::events::BINDS_UNREADABLE, unreadable);
    return listed;
}

// Normalizes only the copy sent to the page; the stored file is not rewritten.
Result<json::Value> cmd_load_bind(ipc::Call& call) {
    auto bind = read_bind(call.service<broker::BrokerState>(), call.string("bindId"));
    if (!bind) return err(bind.error());
    normalize_bind_nodes(*bind);
    return bind->to_value();
}

// Writes the whole bind as the page sent it, without reading the stored one. The lock makes it
// wait for a command that is between its own load and save of the same bind.
Result<json::Value> cmd_save_bind(ipc::Call& call) {
    auto bind = call.record<types::ProjectBind>("bind");
    // Asked first, so a refused save neither waits for the lock nor reaches the broker.
    if (auto writable = ensure_project_io_writable(call.service<app_fsm::FsmManager>()); !writable)
        return err(writable.error());
    normalize_bind_nodes(bind);
    BindLock lock(active_project_folder(call.app()), bind.id);
    auto saved = broker::send_and_await(call.service<broker::BrokerState>(),
                                        broker::query::SaveBind{{}, bind.id, bind.to_json()});
    if (!saved) return err(saved.error());
    return nullptr;
}

// Null means that no bind holds the node; a failed search is an error instead.
Result<json::Value> cmd_find_bind_containing_node(ipc::Call& call) {
    auto found = broker::send_and_await(call.service<broker::BrokerState>(),
                                        broker::query::FindBindContainingNode{{}, call.string("nodeId")});
    if (!found) return err(found.error());
    if (!*found) return nullptr;
    return (*found)->to_value();
}

Result<json::Value> cmd_delete_bind_file(ipc::Call& call) {
    const std::string& id = call.string("bindId");
    // The id must pass as a single path component before a query is built; a refused id never
    // reaches the broker.
    if (auto plain = util::check_path_component(id, "bind id"); !plain) return std::unexpected(plain.error());
    return ipc::null_reply(
        broker::send_and_await(call.service<broker::BrokerState>(), broker::query::DeleteBind{{}, id}));
}

}  // namespace

// The names given to `arg` and `record_arg` must match the strings the handlers pass to
// `call.string` and `call.record`, and the services listed are those they fetch.
std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::record_arg, ipc::service, ipc::Mode;
    return {
        {"cmd_delete_bind_file",
         Mode::Async,
         {arg("bindId", String), service<broker::BrokerState>("brokerState")},
         cmd_delete_bind_file},
        {"cmd_find_bind_containing_node",
         Mode::Async,
         {arg("nodeId", String), service<broker::BrokerState>("brokerState")},
         cmd_find_bind_containing_node},
        {"cmd_list_binds", Mode::Async, {service<broker::BrokerState>("brokerState")}, cmd_list_binds},
        {"cmd_load_bind",
         Mode::Async,
         {arg("bindId", String), service<broker::BrokerState>("brokerState")},
         cmd_load_bind},
        {"cmd_save_bind",
         Mode::Async,
         {record_arg("bind", ipc::read_record<types::ProjectBind>), service<app_fsm::FsmManager>("manager"),
          service<broker::BrokerState>("brokerState")},
         cmd_save_bind},
    };
}

}  // namespace commands::project::binds
