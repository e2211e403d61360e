// The check the file-reading subcommands make of a path's extension against the import
// format named on the command line. It only warns: the run goes on either way.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// A warning when the path's extension (lower-cased) is not one of the import format's; nothing
// when it is, or when no import format has that id.
std::optional<std::string> cli_check_file_extension(std::string_view path, std::string_view format_id);

// The warning, if any, as "⚠️  {label}: {warning}" on stderr.
void warn_on_unexpected_extension(std::string_view path, std::string_view format_id, std::string_view label);

}  // namespace cli
