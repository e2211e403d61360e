// `titles rename`: sets one node's title while holding the project lock.
#pragma once
#include <string>

#include "cli/cli.hpp"
#include "cli/output.hpp"

namespace cli::titles {

struct Renamed {
    std::string id;
    std::string new_title;
};
// A tagged union with the single variant `Renamed`, written {"Renamed": {...}}.
struct TitlesResult {
    Renamed renamed;

    json::Value to_value() const;
    void render_text(std::ostream&) const {}
};

RunOutcome<TitlesResult> run(const TitlesAction& action);

}  // namespace cli::titles
