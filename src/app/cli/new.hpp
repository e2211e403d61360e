// `new`: creates a project folder named NAME inside PATH.
#pragma once
#include <string>

#include "cli/output.hpp"

namespace cli::new_project {

struct NewResult {
    std::string path;

    json::Value to_value() const;
    void render_text(std::ostream&) const {}
};

RunOutcome<NewResult> run(const std::string& name, const std::string& path);

}  // namespace cli::new_project
