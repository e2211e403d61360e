// The file rules every storage back-end follows: existence is a successful status query,
// failures are the operating system's text ("… (os error N)"), every failure names its file
// relative to the project (read-only media fail every write), text must be UTF-8, JSON
// errors carry their position, "not found" texts quote the full path, every write is atomic,
// and an id that becomes a file name is one plain path component.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/value_fwd.hpp"
#include "util/result.hpp"

namespace removal {
class KeptIndex;
}

namespace sitter::storage_io {

namespace fs = std::filesystem;

// A status query that follows symbolic links succeeds.
bool exists(const fs::path& path);

// The path in double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(const fs::path& path);

// Reads go through project_files's bounded reader (regular files only, never blocking);
// every failure names the file, relative to the project folder.
Result<json::Value> read_json(const fs::path& path, const fs::path& project_dir);

// Creates the folder with its missing parents when nothing stands at its place; a failure
// reads "Cannot create folder \"<path>\": <system text>".
Result<void> ensure_folder(const fs::path& path, const fs::path& project_dir);

// Removes the file through the project's one gate for removals (removal::remove_project_file),
// which asks `kept`, what the project keeps; one that is not there counts as removed. Any other
// failure is answered, naming the file relative to the project ("Cannot remove \"<file>\":
// <system text>", or the gate's refusal): the file may still be there.
Result<void> remove_if_present(const fs::path& path, const fs::path& project_dir, removal::KeptIndex* kept);

// The pretty JSON form of the project files, written as every project file is
// (project_files::write_project_file: atomic; "Cannot write \"<path>\": <system text>").
Result<void> write_json(const fs::path& path, const json::Value& value, const fs::path& project_dir);

// folder / (id + ".json") once the id is known to be one plain path component.
Result<fs::path> record_path(const fs::path& folder, std::string_view id, std::string_view what);

// For a directory entry named "<stem>.json" (the extension exactly "json", lower case; a
// name whose only "." comes first has none): the stem, when it is valid UTF-8.
std::optional<std::string> json_stem(const fs::path& name);

}  // namespace sitter::storage_io
