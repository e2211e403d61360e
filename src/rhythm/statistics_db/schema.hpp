// The statistics database: its schema, the project key and the project rows every writer
// shares.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "statistics_db/pool.hpp"
#include "util/result.hpp"

namespace statistics_db {

// The database's file name in the application data directory.
inline constexpr std::string_view DATABASE_FILE_NAME = "statistics.db";

// The 12 table statements and then the 6 index statements, in creation order.
const std::vector<std::string_view>& schema_statements();

// Runs the schema statements in order; the first failure stops with its text.
Result<void> create_schema(Connection& connection);

// The `uuid` key of a project id: the 16 bytes of a 36-character hyphenated UUID (either
// case), otherwise the text's own bytes.
std::vector<std::uint8_t> project_uuid_bytes(std::string_view project_id);

// The `projects` row id of a key, none when the project has no row.
Result<std::optional<std::int64_t>> find_project(Connection& connection, const std::vector<std::uint8_t>& key);

// The row id of the key's project, made (named "Project", created at `created_at`) when
// missing. Runs inside the caller's write transaction.
Result<std::int64_t> find_or_create_project(Connection& connection, const std::vector<std::uint8_t>& key,
                                            std::int64_t created_at);

// The local date ("YYYY-MM-DD", SQLite's 'localtime') of a time in ms; none outside the
// calendar SQLite knows.
Result<std::optional<std::string>> local_date(Connection& connection, std::int64_t ms);

}  // namespace statistics_db
