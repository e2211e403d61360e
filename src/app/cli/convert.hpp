// `convert`: one manuscript file into another, without a project. The source is
// Aozora-style text, plain text or a project node file ("moxil"); the target is
// Aozora-style text or RTF.
#pragma once
#include <optional>
#include <string>

#include "cli/output.hpp"

namespace cli::convert {

struct ConvertResult {
    std::string input;
    std::string output;
    std::string from;
    std::string to;
    // The round-trip verdict; only an aozora-to-aozora run with --check has one.
    std::optional<std::string> check_result;

    json::Value to_value() const;
    void render_text(std::ostream& out) const;
};

// Extension warnings go to stderr; the run goes on after them.
RunOutcome<ConvertResult> run(const std::string& input, const std::string& output, const std::string& from,
                              const std::string& to, bool check, const std::optional<std::string>& ruby_style);

}  // namespace cli::convert
