#include "cli/project.hpp"

#include "builtin/project/init/init.hpp"

namespace cli::project {

void to_json(nlohmann::ordered_json& json, const ProjectResult& result) {
    nlohmann::ordered_json renamed = nlohmann::ordered_json::object();
    renamed["path"] = result.renamed.path;
    renamed["new_name"] = result.renamed.new_name;
    json = nlohmann::ordered_json::object();
    json["Renamed"] = std::move(renamed);
}

void render_text(const ProjectResult&, std::ostream&) {}

RunOutcome<ProjectResult> run(const ProjectAction& action) {
    const ProjectRename& rename = std::get<ProjectRename>(action);
    if (auto renamed = builtin::project::init::rename_project(rename.path, rename.name); !renamed) {
        return err("Error renaming project: " + renamed.error());
    }
    return succeeded(std::optional<std::string>("Project renamed to '" + rename.name + "'"),
                     ProjectResult{Renamed{rename.path, rename.name}});
}

}  // namespace cli::project
