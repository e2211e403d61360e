#include "cli/titles.hpp"

#include "builtin/project/lock/project_lock.hpp"
#include "builtin/project/nodes/nodes.hpp"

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
    const TitlesRename& rename = std::get<TitlesRename>(action);
    // Held until this function returns; ending it without release leaves ".lock" behind, unlocked.
    auto lock = builtin::project::lock::ProjectLock::acquire(rename.path);
    if (!lock) return err("Could not acquire project lock: " + lock.error());
    if (auto renamed = builtin::project::nodes::rename_node(rename.path, rename.id, rename.title); !renamed) {
        return err("Error renaming node: " + renamed.error());
    }
    return succeeded(std::optional<std::string>("Node " + rename.id + " renamed to '" + rename.title + "'"),
                     TitlesResult{Renamed{rename.id, rename.title}});
}

}  // namespace cli::titles
