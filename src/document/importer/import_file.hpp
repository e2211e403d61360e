// Turning one manuscript file into a parsed document and, unless only a check is wanted,
// into a new bind of a project: read, decode, normalise line ends, choose the format, parse,
// save.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace importer {

struct ImportFileResult {
    std::string bind_id;
    std::string node_id;
    // "Aozora Bunko" or "Plain Text".
    std::string format;
};

struct ImportAnalysis {
    std::string format;
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::size_t section_count = 0;
};

// The text of a file's bytes and how it was found: valid UTF-8 is taken as it is (a leading
// byte-order mark included); otherwise a UTF-8 or UTF-16 byte-order mark picks the decoder,
// and anything else is Shift_JIS. Malformed input becomes U+FFFD, never an error. The one
// decoding of manuscripts: the import, and the command line's scan and convert, use it.
struct DecodedText {
    std::string text;
    // True for everything but valid UTF-8; converted text is always read as Aozora-style.
    bool converted = false;
};
DecodedText decode_import_bytes(std::string_view bytes);

// The bind name used when the parser found no title: the file name less its last extension,
// or "Untitled" when the path has no file name or the name is not UTF-8.
std::string fallback_title(std::string_view file_path);

// In check mode nothing is written and both ids are "CHECK-ONLY". The override names the
// format ("aozora" in any letter case for Aozora-style; any other word for plain text).
Result<ImportFileResult> import_file(const std::string& project_path, const std::string& file_path, bool check_only,
                                     const std::optional<std::string>& format_override);

Result<ImportAnalysis> analyze_import_file(const std::string& file_path,
                                           const std::optional<std::string>& format_override);

}  // namespace importer
