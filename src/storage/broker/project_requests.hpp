// The requests that work on the whole open project rather than on one file: searching the
// binds, data checks, migration and export. The broker's loop calls these with its current
// back-ends and project folder; each answers what the loop replies.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "broker/query.hpp"
#include "sitter/sitters.hpp"

namespace broker::project_requests {

namespace fs = std::filesystem;

// The first bind in listing order with an edge to or from the node; unreadable binds are
// passed over.
Result<std::optional<types::BindDescriptor>> find_bind_containing_node(sitter::BinderSitter& binder,
                                                                       std::string_view node_id);

// The first top-level node of the first bind that has one, the trash bind left out.
Result<std::optional<std::string>> initial_node_id(sitter::BinderSitter& binder);

// A plan when the project's format is not the current one; none when it is, or when the
// version cannot be read.
std::optional<migration::MigrationPlan> check_migration_needed(const fs::path& project);

// The check of "nodes/<node_id>.json"; an id that is not one plain name is refused unread.
Result<data_check::RepairReport> check_node_data(const fs::path& project, std::string_view node_id);

// "<base>.<ext>" for the export: the file name when given and not empty, else the export
// name; "txt" for the plain and Aozora formats, "rtf" otherwise. The base comes from the
// project's export plans, so it must be one plain name: an export never writes outside its
// target folder.
Result<std::string> export_file_name(const query::RunExport& request);

// The export request, its name checked first. With an open project the export runner works
// on its folder; without one the bind and nodes come from the back-ends, and the file can only
// go into a local folder. A file replaced is first asked of what the project keeps (`kept`).
Result<std::string> run_export(const std::optional<fs::path>& project, sitter::BinderSitter& binder,
                               const query::RunExport& request, removal::KeptIndex* kept);

}  // namespace broker::project_requests
