/*
 * Reads and writes the project's settings record. Both from functions end in json_read, which
 * fills the six texts, and both written forms print the object that to_value builds.
 */
#include "types/project_metadata.hpp"

#include "json/read.hpp"
#include "json/value.hpp"
#include "json/write.hpp"

namespace types {

json::Value ProjectMetadata::to_value() const {
    return {
        {"id", id},     {"software", software},     {"version", version},
        {"name", name}, {"created_at", created_at}, {"updated_at", updated_at},
    };
}

// No member has a default, so a record lacking one is an error and does not read as an empty text.
// The order is that of the array form.
json::Status json_read(json::Deserializer& de, ProjectMetadata& out) {
    return json::read_struct(de, "ProjectMetadata",
                             {
                                 json::field("id", out.id),
                                 json::field("software", out.software),
                                 json::field("version", out.version),
                                 json::field("name", out.name),
                                 json::field("created_at", out.created_at),
                                 json::field("updated_at", out.updated_at),
                             });
}

Result<ProjectMetadata> ProjectMetadata::from_json(std::string_view text) {
    return json::from_text<ProjectMetadata>(text);
}

// Takes the value over and moves it on; a caller that still needs its own passes a copy.
Result<ProjectMetadata> ProjectMetadata::from_value(json::Value value) {
    return json::from_value<ProjectMetadata>(std::move(value));
}

std::string ProjectMetadata::to_json() const { return json::to_pretty(to_value()); }

std::string ProjectMetadata::to_compact_json() const { return json::to_compact(to_value()); }

}  // namespace types
