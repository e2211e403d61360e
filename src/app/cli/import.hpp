// `import`: brings a manuscript into a project (or, in check mode, only parses it) while
// holding the project lock, and reports which formatting features the editor keeps.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "cli/output.hpp"

namespace cli::import {

struct FeatureStat {
    std::string key;    // the feature's name ("Body", ...)
    std::string label;  // its display label (本文, ...)
    bool supported = false;
};

struct ImportResult {
    std::string node_id;  // "CHECK-ONLY" in check mode
    std::string format;   // "Aozora Bunko" or "Plain Text"
    std::vector<FeatureStat> features;

    json::Value to_value() const;
    void render_text(std::ostream& out) const;
};

RunOutcome<ImportResult> run(const std::string& file, const std::string& project, bool check,
                             const std::optional<std::string>& format);

}  // namespace cli::import
