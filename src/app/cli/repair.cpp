#include "cli/repair.hpp"

#include <filesystem>

#include "cli/path_parts.hpp"
#include "cli/project_folder_lock.hpp"
#include "data_check/check.hpp"
#include "project_files/file_names.hpp"
#include "scan/scan.hpp"
#include "util/result.hpp"

namespace cli::repair {
namespace {

namespace fs = std::filesystem;
using Kind = RepairAction::Kind;
using project_folder_lock::ProjectLock;

// The project folder's lock. The targets that name the project take it on PATH when that is
// a folder; "node" and "nodes" guess the project from PATH and lock only a real project
// folder, so a check elsewhere leaves no ".lock" behind.
Result<std::optional<ProjectLock>> lock_for(const RepairAction& action) {
    switch (action.kind) {
        case Kind::Node: {
            auto folder = path_parts::parent_of(action.path);
            if (folder) folder = path_parts::parent_of(*folder);
            return project_folder_lock::acquire_if_project(folder ? std::optional<fs::path>(*folder) : std::nullopt);
        }
        case Kind::Nodes: {
            auto folder = path_parts::parent_of(action.path).value_or(action.path);
            return project_folder_lock::acquire_if_project(fs::path(folder));
        }
        case Kind::Project:
        case Kind::Settings:
        case Kind::All: {
            std::error_code failure;
            if (!fs::is_directory(action.path, failure)) return std::optional<ProjectLock>();
            auto lock = project_folder_lock::acquire_project(action.path);
            if (!lock) return err(lock.error());
            return std::optional<ProjectLock>(std::move(*lock));
        }
    }
    return std::optional<ProjectLock>();
}

// The files' checks, then what the window's consistency scan finds, in its words: what a killed
// empty-trash or cleanup left shows here too. The scan only reads.
Result<data_check::RepairReport> check_all_and_scan(const fs::path& project) {
    auto report = data_check::check_all(project);
    if (!report) return report;
    auto scanned = scan::scan_project_consistency(project, scan::ScanWrites::Nothing);
    if (!scanned) {
        ++report->issues_found;
        report->results.push_back({project.string(), "ERROR", scanned.error()});
        return report;
    }
    for (auto& finding : scanned->findings()) {
        ++report->issues_found;
        report->results.push_back({project.string(), "ERROR", std::move(finding)});
    }
    return report;
}

Result<data_check::RepairReport> check(const RepairAction& action) {
    switch (action.kind) {
        case Kind::Project: return data_check::check_project(action.path);
        case Kind::Node: return data_check::check_node(action.path);
        case Kind::Nodes: return data_check::check_nodes_recursive(action.path);
        case Kind::Settings: return data_check::RepairReport{};
        case Kind::All: return check_all_and_scan(action.path);
    }
    return data_check::RepairReport{};
}

}  // namespace

void RepairResult::render_text(std::ostream& out) const {
    out << "Repair Report:\n";
    out << "  Total Files Checked: " << report.total_files << '\n';
    out << "  Issues Found:        " << report.issues_found << '\n';
    out << "  Files Fixed:         " << report.fixed_files << '\n';
    if (report.results.empty()) return;
    out << "\n  Details:\n";
    for (const auto& result : report.results) {
        out << "    [" << result.status << "] " << result.file << '\n';
        if (result.details) out << "      -> " << *result.details << '\n';
    }
}

RunOutcome<RepairResult> run(bool, const std::optional<RepairAction>& action) {
    if (!action) return err("Please specify a target to repair/check (project, node, nodes, settings, all).");
    // Held until this function returns, on every path out of it.
    auto lock = lock_for(*action);
    if (!lock) return err(lock.error());
    auto report = check(*action);
    if (!report) return err("Error executing repair: " + project_files::about_file(action->path, report.error()));
    std::string message = "Repair/Check complete. Files checked: " + std::to_string(report->total_files) +
                          ", Issues: " + std::to_string(report->issues_found) +
                          ", Fixed: " + std::to_string(report->fixed_files);
    return succeeded(std::optional<std::string>(std::move(message)), RepairResult{std::move(*report)});
}

}  // namespace cli::repair
