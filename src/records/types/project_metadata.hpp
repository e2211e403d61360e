// The project's settings record.
#pragma once
#include <string>
#include <string_view>

#include "json/deserializer.hpp"
#include "json/value_fwd.hpp"
#include "util/result.hpp"

namespace types {

// The settings record of a project folder, stored in "project.json.zarn".
// The record checks no content: ids, versions and timestamps are kept as they stand.
struct ProjectMetadata {
    std::string id;
    std::string software;
    std::string version;
    std::string name;
    std::string created_at;
    std::string updated_at;

    // The stored pretty form: two-space indent, no final line feed.
    std::string to_json() const;
    // The reply form of the project commands.
    std::string to_compact_json() const;
    json::Value to_value() const;

    // Errors carry " at line L column C".
    static Result<ProjectMetadata> from_json(std::string_view text);
    // Errors carry no position.
    static Result<ProjectMetadata> from_value(json::Value value);

    bool operator==(const ProjectMetadata&) const = default;
};

// The typed reading of the record (object or array form), for records that embed it.
json::Status json_read(json::Deserializer& de, ProjectMetadata& out);

}  // namespace types
