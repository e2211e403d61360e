// `scan`: reads a manuscript, tells plain from Aozora-style text, counts the notations the
// tokenizer recognises and lists the lines where markup was left over as plain text.
// Changes nothing; holds the project lock while it reads a file of a project.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/output.hpp"

namespace cli::scan {

struct ScanIssue {
    std::uint64_t line = 0;  // from 1
    std::string content;     // the whole line, without its line break
    std::vector<std::string> messages;
};

struct ScanResult {
    std::string format;
    std::uint64_t total_lines = 0;
    // Only names counted at least once; sorted, though readers may not rely on the order.
    std::map<std::string, std::uint64_t> features;
    std::vector<ScanIssue> issues;

    json::Value to_value() const;
    void render_text(std::ostream& out) const;
};

// `verbose` and `issues` are accepted and change nothing.
RunOutcome<ScanResult> run(const std::string& file, bool verbose, bool issues,
                           const std::optional<std::string>& format);

}  // namespace cli::scan
