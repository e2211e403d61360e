/*
 * Adapts UI calls to the recent_projects functions: each handler takes the shared
 * RecentProjectsState and its other inputs from the call, forwards them, and either passes an
 * error on unchanged or replies with JSON.
 */
#include "commands/recent.hpp"

#include "recent_projects/recent_projects.hpp"

namespace commands::recent {

using recent_projects::RecentProjectsState;

Result<json::Value> add_to_recent(app::Call& call) {
    auto done = recent_projects::add_to_recent(call.app(), call.string("name"), call.string("path"),
                                               call.service<RecentProjectsState>());
    if (!done) return std::unexpected(done.error());
    // Success carries no data, so the reply is JSON null.
    return json::Value(nullptr);
}

Result<json::Value> update_recent_node(app::Call& call) {
    auto done = recent_projects::update_recent_node(call.app(), call.string("path"), call.string("nodeId"),
                                                    call.service<RecentProjectsState>());
    if (!done) return std::unexpected(done.error());
    return json::Value(nullptr);
}

Result<json::Value> get_recent_projects(app::Call& call) {
    auto list = recent_projects::get_recent_projects(call.service<RecentProjectsState>());
    if (!list) return std::unexpected(list.error());
    // Created as an array up front, so an empty list replies [].
    json::Value out = json::Value::array();
    for (const auto& entry : *list) out.push_back(entry.to_json());
    return out;
}

}  // namespace commands::recent
