/*
 * Renames one node under the project lock and reports the id and title the caller passed in, not
 * values read back. If the lock cannot be taken, its error is returned and no rename is tried.
 */
#include "cli/titles.hpp"

#include "cli/project_folder_lock.hpp"
#include "nodes/nodes.hpp"

namespace cli::titles {

json::Value TitlesResult::to_value() const {
    json::Value variant = json::Value::object();
    variant["id"] = renamed.id;
    variant["new_title"] = renamed.new_title;
    json::Value out = json::Value::object();
    out["Renamed"] = std::move(variant);
    return out;
}

RunOutcome<TitlesResult> run(const TitlesAction& action) {
    // std::get throws std::bad_variant_access on another alternative, so a second titles action
    // needs a dispatch here.
    const TitlesRename& rename = std::get<TitlesRename>(action);
    // Held until this function returns; ending it without release leaves ".lock" behind, unlocked.
    auto lock = project_folder_lock::acquire_project(rename.path);
    if (!lock) return err(lock.error());
    if (auto renamed = nodes::rename_node(rename.path, rename.id, rename.title); !renamed) {
        return err("Error renaming node: " + renamed.error());
    }
    return succeeded(std::optional<std::string>("Node " + rename.id + " renamed to '" + rename.title + "'"),
                     TitlesResult{Renamed{rename.id, rename.title}});
}

}  // namespace cli::titles
