/*
 * Turns migration plans and results into JSON values, and a result into lines of text for a
 * reader. Lists are built first and then moved into the enclosing object. The text leaves out
 * lines that do not apply, while the JSON keeps its keys.
 */
#include "migration/types.hpp"

#include <ostream>

#include "json/value.hpp"

namespace migration {

json::Value MigrationPlan::to_value() const {
    json::Value list = json::Value::array();
    for (const auto& change : changes) {
        list.push_back({{"display_name", change.display_name},
                        {"description", change.description},
                        {"requires_confirmation", change.requires_confirmation}});
    }
    json::Value value = json::Value::object();
    value["from_version"] = from_version;
    value["to_version"] = to_version;
    value["changes"] = std::move(list);
    value["requires_confirmation"] = requires_confirmation;
    return value;
}

json::Value MigrationResult::to_value() const {
    json::Value list = json::Value::array();
    for (const auto& step : steps) {
        json::Value item = json::Value::object();
        item["from_version"] = step.from_version;
        item["to_version"] = step.to_version;
        item["is_breaking"] = step.is_breaking;
        item["files_modified"] = step.files_modified;
        list.push_back(std::move(item));
    }
    json::Value value = json::Value::object();
    value["from_version"] = from_version;
    value["to_version"] = to_version;
    value["steps"] = std::move(list);
    // The key stays when no backup was made, with null as its value.
    value["backup_path"] = backup_path ? json::Value(*backup_path) : json::Value(nullptr);
    value["dry_run"] = dry_run;
    return value;
}

void MigrationResult::render_text(std::ostream& out) const {
    // Equal versions are how run_migration reports a project already up to date; the return skips
    // the other lines, even for a dry run.
    if (from_version == to_version) {
        out << "No migration needed. Project is already at version " << to_version << '\n';
        return;
    }
    out << "Migration from " << from_version << " to " << to_version << ":\n";
    if (dry_run) out << "(DRY RUN - No files were modified)\n";
    if (backup_path) out << "Backup created at: " << *backup_path << '\n';
    // run_migration fills in no steps, so its results end with the lines above. A step prints like
    // "Step 1 -> 2: 3 files modified (Breaking: false)".
    for (const auto& step : steps) {
        out << "  Step " << step.from_version << " -> " << step.to_version << ": " << step.files_modified
            << " files modified (Breaking: " << (step.is_breaking ? "true" : "false") << ")\n";
    }
}

}  // namespace migration
