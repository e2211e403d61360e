// `sort`: reordering nodes from the command line is switched off while the
// binder's ordering is reworked; the subcommand stays in the grammar and refuses.
#pragma once
#include "cli/output.hpp"

#include <optional>
#include <string>
#include <vector>

namespace cli::sort {

struct SortResult {
    std::vector<std::string> updated_ids;

    json::Value to_value() const;
    void render_text(std::ostream& out) const;
};

// Always fails; reads and writes nothing.
RunOutcome<SortResult> run(const std::string& path, const std::optional<std::string>& order,
                           const std::optional<std::string>& set);

}  // namespace cli::sort
