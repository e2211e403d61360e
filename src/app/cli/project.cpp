/*
 * Renames a project through init::rename_project and turns the outcome into the command's result:
 * an error naming the path, or a message plus a record that to_value wraps under the key
 * "Renamed".
 */
#include "cli/project.hpp"

#include "init/init.hpp"
#include "project_files/file_names.hpp"

namespace cli::project {

json::Value ProjectResult::to_value() const {
    json::Value variant = json::Value::object();
    variant["path"] = renamed.path;
    variant["new_name"] = renamed.new_name;
    json::Value out = json::Value::object();
    out["Renamed"] = std::move(variant);
    return out;
}

RunOutcome<ProjectResult> run(const ProjectAction& action) {
    const ProjectRename& rename = std::get<ProjectRename>(action);
    if (auto renamed = init::rename_project(rename.path, rename.name); !renamed) {
        return err("Error renaming project: " + project_files::about_file(rename.path, renamed.error()));
    }
    // The record repeats the arguments as given; nothing is read back from the project.
    return succeeded(std::optional<std::string>("Project renamed to '" + rename.name + "'"),
                     ProjectResult{Renamed{rename.path, rename.name}});
}

}  // namespace cli::project
