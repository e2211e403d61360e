/*
 * Compares a path's extension with those listed for an import format and words a warning when they
 * differ. The check itself only returns text; printing is left to the wrapper, so the check can be
 * used without output.
 */
#include "cli/file_extension_check.hpp"

#include <algorithm>
#include <iostream>
#include <vector>

#include "cli/path_parts.hpp"
#include "importer/file_formats.hpp"
#include "text/encoding/encoding.hpp"
#include "text/utf8.hpp"

namespace cli {
namespace {

// Empty when there is none or it is not UTF-8.
std::string lowered_extension(std::string_view path) {
    // A path without an extension is treated as one with an empty extension, so it draws a warning
    // that shows '' unless the format lists an empty one.
    const std::string_view extension = path_parts::extension_of(path).value_or("");
    if (!text::encoding::is_valid_utf8(extension)) return {};
    return text::utf8::lowercase(extension);
}

// ["a", "b"]
std::string bracketed(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", \"" : "\"") + names[i] + "\"";
    return out + "]";
}

}  // namespace

std::optional<std::string> cli_check_file_extension(std::string_view path, std::string_view format_id) {
    const auto formats = importer::get_supported_file_formats();
    const auto format = std::ranges::find(formats, format_id, &importer::FileFormatInfo::id);
    if (format == formats.end()) return std::nullopt;
    const std::string extension = lowered_extension(path);
    // Only the path's side is lower-cased, so the format's own extensions have to be listed in
    // lower case to match.
    if (std::ranges::find(format->extensions, extension) != format->extensions.end()) return std::nullopt;
    return "Expected extension " + bracketed(format->extensions) + ", but found '" + extension + "'";
}

void warn_on_unexpected_extension(std::string_view path, std::string_view format_id, std::string_view label) {
    if (auto warning = cli_check_file_extension(path, format_id)) {
        std::cerr << "\u26A0\uFE0F  " << label << ": " << *warning << '\n' << std::flush;
    }
}

}  // namespace cli
