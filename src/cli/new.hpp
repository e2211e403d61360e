#pragma once
#include <string>

#include "cli/output.hpp"

// `new`: creates a project folder named NAME inside PATH.
namespace cli::new_project {

struct NewResult {
    std::string path;
};
void to_json(nlohmann::ordered_json& json, const NewResult& result);
void render_text(const NewResult& result, std::ostream& out);

RunOutcome<NewResult> run(const std::string& name, const std::string& path);

}  // namespace cli::new_project
