/*
 * Reads the project file as generic JSON and looks up one member, so the version can be told even
 * when the other members have an unfamiliar shape.
 */
#include "migration/detect.hpp"

#include "json/read.hpp"
#include "json/value.hpp"
#include "project_files/layout.hpp"
#include "project_files/read_text_file.hpp"

namespace migration {

Result<std::string> detect_version(const std::filesystem::path& project_dir) {
    auto text = project_files::read_text_file_unnamed(project_dir / project_files::layout::PROJECT_FILE);
    if (!text) return err("Cannot read project.json.zarn: " + text.error());
    auto value = json::from_text<json::Value>(*text);
    if (!value) return err("Invalid JSON: " + value.error());
    if (value->is_object()) {
        auto version = value->find("version");
        // A version stored as a number, such as 2, ends in the same error as a missing one.
        if (version != value->end() && version->is_string()) return version->get<std::string>();
    }
    return err("version field not found or not a string");
}

}  // namespace migration
