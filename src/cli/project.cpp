/*
 * Runs the project rename and shapes its result as {"Renamed": {"path", "new_name"}}. The result
 * repeats the path and name that were asked for, not values read back.
 */
#include "cli/project.hpp"

#include "builtin/project/init/init.hpp"

namespace cli::project {

nlohmann::ordered_json ProjectResult::to_value() const {
    nlohmann::ordered_json variant = nlohmann::ordered_json::object();
    variant["path"] = renamed.path;
    variant["new_name"] = renamed.new_name;
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["Renamed"] = std::move(variant);
    return json;
}

RunOutcome<ProjectResult> run(const ProjectAction& action) {
    // std::get throws std::bad_variant_access if the action holds another alternative, so a new
    // one needs its own branch before this line.
    const ProjectRename& rename = std::get<ProjectRename>(action);
    if (auto renamed = builtin::project::init::rename_project(rename.path, rename.name); !renamed) {
        return err("Error renaming project: " + renamed.error());
    }
    return succeeded(std::optional<std::string>("Project renamed to '" + rename.name + "'"),
                     ProjectResult{Renamed{rename.path, rename.name}});
}

}  // namespace cli::project
