// `project rename`: changes the name stored in a project's settings. Takes no
// project lock, so it may run while the GUI has the project open.
#pragma once
#include <string>

#include "cli/cli.hpp"
#include "cli/output.hpp"

namespace cli::project {

struct Renamed {
    std::string path;
    std::string new_name;
};
// A tagged union with the single variant `Renamed`, written {"Renamed": {...}}.
struct ProjectResult {
    Renamed renamed;

    json::Value to_value() const;
    void render_text(std::ostream&) const {}
};

RunOutcome<ProjectResult> run(const ProjectAction& action);

}  // namespace cli::project
