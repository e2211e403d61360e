/*
 * Renames one node's title under the project lock and reports the outcome as text and as tagged
 * JSON. The result is built from the request's id and title after the rename has succeeded.
 */
#include "cli/titles.hpp"

#include "builtin/project/lock/project_lock.hpp"
#include "builtin/project/nodes/nodes.hpp"

namespace cli::titles {

nlohmann::ordered_json TitlesResult::to_value() const {
    nlohmann::ordered_json variant = nlohmann::ordered_json::object();
    variant["id"] = renamed.id;
    variant["new_title"] = renamed.new_title;
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["Renamed"] = std::move(variant);
    return json;
}

RunOutcome<TitlesResult> run(const TitlesAction& action) {
    // std::get throws std::bad_variant_access for any other alternative of the action.
    const TitlesRename& rename = std::get<TitlesRename>(action);
    // Held until this function returns; ending it without release leaves ".lock" behind, unlocked.
    auto lock = builtin::project::lock::ProjectLock::acquire(rename.path);
    // The lock must be had before rename_node runs; returning here leaves the node untouched when
    // acquiring it fails.
    if (!lock) return err("Could not acquire project lock: " + lock.error());
    if (auto renamed = builtin::project::nodes::rename_node(rename.path, rename.id, rename.title); !renamed) {
        return err("Error renaming node: " + renamed.error());
    }
    return succeeded(std::optional<std::string>("Node " + rename.id + " renamed to '" + rename.title + "'"),
                     TitlesResult{Renamed{rename.id, rename.title}});
}

}  // namespace cli::titles
