#pragma once
#include <string>

#include "cli/cli.hpp"
#include "cli/output.hpp"

// `titles rename`: sets one node's title while holding the project lock.
namespace cli::titles {

struct Renamed {
    std::string id;
    std::string new_title;
};
// A tagged union with the single variant `Renamed`, written {"Renamed": {...}}.
struct TitlesResult {
    Renamed renamed;
};
void to_json(nlohmann::ordered_json& json, const TitlesResult& result);
void render_text(const TitlesResult& result, std::ostream& out);

RunOutcome<TitlesResult> run(const TitlesAction& action);

}  // namespace cli::titles
