/*
 * Reads the version string out of a project's "project.json.zarn". The whole file is parsed as
 * JSON, and an unopened file, malformed text and an unusable version each give an error of their
 * own.
 */
#include "builtin/project/migration/detect.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "util/os_error.hpp"

namespace builtin::project::migration {

Result<std::string> detect_version(const std::filesystem::path& project_dir) {
    std::ifstream in(project_dir / "project.json.zarn", std::ios::binary);
    if (!in) return err("Cannot read project.json.zarn: " + util::os_error_text(errno));
    std::ostringstream text;
    text << in.rdbuf();
    nlohmann::ordered_json value;
    try {
        value = nlohmann::ordered_json::parse(text.str());
    } catch (const nlohmann::json::exception& e) {
        return err(std::string("Invalid JSON: ") + e.what());
    }
    // An array or a bare value at the top level ends in the same error as a missing version.
    if (value.is_object()) {
        auto version = value.find("version");
        if (version != value.end() && version->is_string()) return version->get<std::string>();
    }
    return err("version field not found or not a string");
}

}  // namespace builtin::project::migration
