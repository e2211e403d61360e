/*
 * Passes the UI's recent-projects commands on to the `recent_projects` module and turns the
 * results into JSON. Nothing is kept here: the list belongs to the shared `RecentProjectsState`,
 * which each handler takes from the call. The two commands that change the list also hand over the
 * app handle and answer null on success.
 */
#include "commands/recent.hpp"

#include "recent_projects/recent_projects.hpp"

namespace commands::recent {

using recent_projects::RecentProjectsState;

Result<json::Value> add_to_recent(ipc::Call& call) {
    auto done = recent_projects::add_to_recent(call.app(), call.string("name"), call.string("path"),
                                               call.service<RecentProjectsState>());
    if (!done) return std::unexpected(done.error());
    return json::Value(nullptr);
}

Result<json::Value> update_recent_node(ipc::Call& call) {
    auto done = recent_projects::update_recent_node(call.app(), call.string("path"), call.string("nodeId"),
                                                    call.service<RecentProjectsState>());
    if (!done) return std::unexpected(done.error());
    return json::Value(nullptr);
}

Result<json::Value> get_recent_projects(ipc::Call& call) {
    auto list = recent_projects::get_recent_projects(call.service<RecentProjectsState>());
    if (!list) return std::unexpected(list.error());
    // Made as an array from the start, so that an empty list reaches the UI as [] and not as null.
    json::Value out = json::Value::array();
    for (const auto& entry : *list) out.push_back(entry.to_json());
    return out;
}

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::service, ipc::Mode;
    // The keys and the service type must match what the handlers ask the call for.
    return {
        {"add_to_recent",
         Mode::Sync,
         {arg("name", String), arg("path", String), service<recent_projects::RecentProjectsState>("state")},
         add_to_recent},
        {"get_recent_projects",
         Mode::Sync,
         {service<recent_projects::RecentProjectsState>("state")},
         get_recent_projects},
        {"update_recent_node",
         Mode::Sync,
         {arg("path", String), arg("nodeId", String), service<recent_projects::RecentProjectsState>("state")},
         update_recent_node},
    };
}

}  // namespace commands::recent
