// Export plans ("config/convert.json", kept by the web UI) and the options of a manual export.
// Both are read strictly: a repeated key, a missing required key or a value of the wrong kind
// fails the whole reading; keys of no meaning are ignored.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json/deserializer.hpp"
#include "util/result.hpp"

namespace export_ {

struct ConvertCardOptions {
    std::optional<std::string> encoding;
    std::optional<std::string> file_name;
    std::optional<std::string> line_ending;  // kept for the UI; exports always end lines in "\n"
    std::optional<std::string> ruby_style;
    std::optional<std::string> local_path;

    bool operator==(const ConvertCardOptions&) const = default;
};

struct ConvertCardConfig {
    std::string id;
    std::string name;
    std::string format;
    std::string target;
    std::optional<std::string> trigger;
    std::optional<std::uint32_t> auto_export_interval_min;
    std::optional<std::string> target_bind_id;
    std::optional<std::vector<std::string>> include_export_states;
    ConvertCardOptions options;

    bool operator==(const ConvertCardConfig&) const = default;
};

struct ConvertSettings {
    std::vector<ConvertCardConfig> cards;

    bool operator==(const ConvertSettings&) const = default;
};

// The "options" of a manual export: the plan options under snake_case keys.
struct ExportOptions {
    std::optional<std::string> encoding;
    std::optional<std::string> file_name;
    std::optional<std::string> line_ending;
    std::optional<std::string> ruby_style;
    std::optional<std::string> local_path;

    bool operator==(const ExportOptions&) const = default;
};

json::Status json_read(json::Deserializer& de, ConvertCardOptions& out);
json::Status json_read(json::Deserializer& de, ConvertCardConfig& out);
json::Status json_read(json::Deserializer& de, ConvertSettings& out);
json::Status json_read(json::Deserializer& de, ExportOptions& out);

// The plans of the project folder; a missing file means no plans. Errors:
// "Failed to read convert.json: {}" and "Failed to parse convert.json: {}".
Result<ConvertSettings> load_convert_settings(const std::filesystem::path& project_folder);

// The export states a plan exports: its list (as given, duplicates collapsed), or every
// state but "exclude" when it has none.
std::set<std::string> resolve_include_export_states(const ConvertCardConfig& plan);

}  // namespace export_
