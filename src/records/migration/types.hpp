// The format versions a migration goes between, its plan and its result.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "json/value_fwd.hpp"

namespace migration {

// The only project format this system writes, and the target of every migration.
inline constexpr const char* SUPPORTED_VERSION = "0.1.0";

struct MigrationChange {
    std::string display_name;
    std::string description;
    bool requires_confirmation = false;
};

// What a migration would do.
struct MigrationPlan {
    std::string from_version;
    std::string to_version;
    std::vector<MigrationChange> changes;
    bool requires_confirmation = false;

    json::Value to_value() const;
};

struct MigrationStep {
    std::string from_version;
    std::string to_version;
    bool is_breaking = false;
    std::uint32_t files_modified = 0;
};

// What a migration did.
struct MigrationResult {
    std::string from_version;
    std::string to_version;
    std::vector<MigrationStep> steps;
    std::optional<std::string> backup_path;
    bool dry_run = false;

    json::Value to_value() const;
    // The command line's text form of the result.
    void render_text(std::ostream& out) const;
};

}  // namespace migration
