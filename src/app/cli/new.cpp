/*
 * Runs the `new` subcommand by checking the name, creating the project and reporting the joined
 * path.
 */
#include "cli/new.hpp"

#include <filesystem>

#include "init/init.hpp"

namespace cli::new_project {

json::Value NewResult::to_value() const {
    json::Value out = json::Value::object();
    out["path"] = path;
    return out;
}

RunOutcome<NewResult> run(const std::string& name, const std::string& path) {
    // Checked before the join, because an absolute right-hand side would make the path operator
    // drop the parent folder.
    if (auto named = init::check_folder_name(name); !named) return err(named.error());
    std::filesystem::path joined = std::filesystem::path(path) / name;
    if (auto created = init::create_project(joined, name); !created) return err(created.error());
    return succeeded(std::optional<std::string>("Project created successfully at " + joined.string()),
                     NewResult{joined.string()});
}

}  // namespace cli::new_project
