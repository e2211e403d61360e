// `fixture`: writes a small, fixed test project into a folder that does not exist yet. Only
// the folder, the version in the settings and the creation time vary from run to run.
#pragma once
#include <string>

#include "cli/output.hpp"

namespace cli::fixture {

struct FixtureResult {
    std::string path;
    std::string version;
    std::string message;

    json::Value to_value() const;
    void render_text(std::ostream& out) const;
};

// Its success envelope carries no message: the text travels in the record. A failure after
// OUT was made leaves what was written so far.
RunOutcome<FixtureResult> run(const std::string& out, const std::string& version);

}  // namespace cli::fixture
