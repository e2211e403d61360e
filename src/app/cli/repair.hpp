// `repair`: runs the read-only project data checks on one target, holding the project lock
// when the project folder can be told from the path.
#pragma once
#include <optional>

#include "cli/cli.hpp"
#include "cli/output.hpp"
#include "data_check/repair_report.hpp"

namespace cli::repair {

// The check report, field for field.
struct RepairResult {
    data_check::RepairReport report;

    json::Value to_value() const { return report.to_value(); }
    void render_text(std::ostream& out) const;
};

// `check` is accepted and changes nothing: no check writes a file.
RunOutcome<RepairResult> run(bool check, const std::optional<RepairAction>& action);

}  // namespace cli::repair
