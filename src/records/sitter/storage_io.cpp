/*
 * Gives the storage back-ends their shared steps for turning ids into file names and for reading,
 * writing and removing project files. Failures come back as error results for the caller to pass
 * on. Paths are expected to be built from the project folder that is passed beside them.
 */
#include "sitter/storage_io.hpp"

#include <system_error>

#include <fmt/format.h>

#include "json/error.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "project_files/file_names.hpp"
#include "project_files/read_text_file.hpp"
#include "project_files/write_file.hpp"
#include "removal/removal.hpp"
#include "text/utf8.hpp"
#include "util/os_error.hpp"
#include "util/path_component.hpp"

namespace sitter::storage_io {

// The error_code overload keeps a failed query from throwing. A link whose target is gone counts
// as missing, since status follows links.
bool exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::status(path, ec));
}

std::string quoted(const fs::path& path) { return json::debug_quoted(path.string()); }

Result<json::Value> read_json(const fs::path& path, const fs::path& project_dir) {
    auto text = project_files::read_text_file(path, project_dir);
    if (!text) return std::unexpected(text.error());
    // A project file is read as the typed readers read a value: a repeated key takes the later.
    auto value = json::from_text<json::Value>(*text);
    // The parser sees only the text, so the file name is added to its error here; a read error is
    // passed on unchanged.
    if (!value) return err(project_files::in_file(value.error(), path, project_dir));
    return value;
}

Result<void> ensure_folder(const fs::path& path, const fs::path& project_dir) {
    if (storage_io::exists(path)) return {};
    return project_files::make_project_folder(path, project_dir);
}

// The gate takes a path relative to the project: "/p/binds/a.json" under "/p" becomes
// "binds/a.json". This is worked out from the text alone, without touching the disk.
Result<void> remove_if_present(const fs::path& path, const fs::path& project_dir, removal::KeptIndex* kept) {
    return removal::remove_project_file(project_dir, path.lexically_relative(project_dir), kept);
}

Result<void> write_json(const fs::path& path, const json::Value& value, const fs::path& project_dir) {
    return project_files::write_project_file(path, json::to_pretty(value), project_dir);
}

// The counterpart of json_stem: the id "a1" becomes "a1.json" here, and json_stem turns that back
// into "a1".
Result<fs::path> record_path(const fs::path& folder, std::string_view id, std::string_view what) {
    return util::child_path(folder, id, ".json", what);
}

// Splits at the last dot, so "a.b.json" gives "a.b", while ".json", "a.JSON" and "a.json~" give
// nothing.
std::optional<std::string> json_stem(const fs::path& name) {
    const std::string text = name.string();
    const auto dot = text.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    if (text.compare(dot + 1, std::string::npos, "json") != 0) return std::nullopt;
    std::string stem = text.substr(0, dot);
    if (!text::utf8::valid(stem)) return std::nullopt;
    return stem;
}

}  // namespace sitter::storage_io
