// Parents, names and extensions of the paths given on the command line, read from the text
// as given: "a/./b" is "a/b", a trailing "/" adds nothing, and a single relative name has the
// empty path as its parent, where the root and the empty path have none.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace cli::path_parts {

// The path without its last component; none for the root and the empty path.
std::optional<std::string> parent_of(std::string_view path);

// The last component unless it is ".." (or there is none).
std::optional<std::string_view> file_name_of(std::string_view path);

// The text after the last "." of the file name; none when the name has no "." but its first
// character.
std::optional<std::string_view> extension_of(std::string_view path);

}  // namespace cli::path_parts
