/*
 * Reads export plans and manual export options from JSON into plain structs, and works out which
 * states a plan covers. Reading nests as the data does: the settings hold cards, and each card
 * holds its options. Loading either gives the complete settings or an error naming the step that
 * failed, never a partly read list.
 */
#include "export/plans.hpp"

#include <fmt/format.h>

#include <system_error>

#include "json/read.hpp"
#include "project_files/layout.hpp"
#include "project_files/read_text_file.hpp"

namespace layout = project_files::layout;

namespace export_ {

// The quoted names are the keys as the file spells them, in camelCase, and are independent of the
// member names: renaming a member is harmless, renaming a key stops existing files from being
// understood.
json::Status json_read(json::Deserializer& de, ConvertCardOptions& out) {
    return json::read_struct(de, "ConvertCardOptions",
                             {
                                 json::field("encoding", out.encoding),
                                 json::field("fileName", out.file_name),
                                 json::field("lineEnding", out.line_ending),
                                 json::field("rubyStyle", out.ruby_style),
                                 json::field("localPath", out.local_path),
                             });
}

json::Status json_read(json::Deserializer& de, ConvertCardConfig& out) {
    return json::read_struct(de, "ConvertCardConfig",
                             {
                                 json::field("id", out.id),
                                 json::field("name", out.name),
                                 json::field("format", out.format),
                                 json::field("target", out.target),
                                 json::field("trigger", out.trigger),
                                 json::field("autoExportIntervalMin", out.auto_export_interval_min),
                                 json::field("targetBindId", out.target_bind_id),
                                 json::field("includeExportStates", out.include_export_states),
                                 json::field("options", out.options),
                             });
}

json::Status json_read(json::Deserializer& de, ConvertSettings& out) {
    return json::read_struct(de, "ConvertSettings", {json::field("cards", out.cards)});
}

// Fills the same five options as the ConvertCardOptions reader but from snake_case keys, so an
// option added to one struct and reader has to be added to the other pair as well.
json::Status json_read(json::Deserializer& de, ExportOptions& out) {
    return json::read_struct(de, "ExportOptions",
                             {
                                 json::field("encoding", out.encoding),
                                 json::field("file_name", out.file_name),
                                 json::field("line_ending", out.line_ending),
                                 json::field("ruby_style", out.ruby_style),
                                 json::field("local_path", out.local_path),
                             });
}

Result<ConvertSettings> load_convert_settings(const std::filesystem::path& project_folder) {
    const auto file = project_folder / layout::CONFIG / layout::CONVERT_FILE;
    std::error_code ec;
    // Calling status with an error code reports a file-system failure through its result instead
    // of throwing. Only existence is tested here; a file that exists but can't be read fails in
    // the next step.
    if (!std::filesystem::exists(std::filesystem::status(file, ec))) return ConvertSettings{};
    auto text = project_files::read_text_file(file, project_folder);
    if (!text) return err(fmt::format("Failed to read convert.json: {}", text.error()));
    auto settings = json::from_text<ConvertSettings>(*text);
    if (!settings) return err(fmt::format("Failed to parse convert.json: {}", settings.error()));
    return settings;
}

std::set<std::string> resolve_include_export_states(const ConvertCardConfig& plan) {
    // An empty list counts as no list, so a plan can't select zero states.
    if (!plan.include_export_states || plan.include_export_states->empty())
        return {"outline", "candidate", "wip", "ready"};
    // The names are copied without a check against the known states. A list of "wip", "ready",
    // "wip" becomes the set "ready", "wip", so the list's order is lost too.
    return {plan.include_export_states->begin(), plan.include_export_states->end()};
}

}  // namespace export_
