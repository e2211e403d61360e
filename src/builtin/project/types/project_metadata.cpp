/*
 * Writes a project's metadata as a flat JSON object with its keys in a fixed order; both text
 * forms go through to_value, so they differ in white space only.
 */
#include "builtin/project/types/project_metadata.hpp"

#include "builtin/project/types/write.hpp"

namespace builtin::project::types {

nlohmann::ordered_json ProjectMetadata::to_value() const {
    return {
        {"id", id},
        {"software", software},
        {"version", version},
        {"name", name},
        {"created_at", created_at},
        {"updated_at", updated_at},
    };
}

std::string ProjectMetadata::to_json() const { return write_pretty(to_value()); }

std::string ProjectMetadata::to_compact_json() const { return write_compact(to_value()); }

}  // namespace builtin::project::types
