// Line ends as the importers expect them: LF only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text::newline {

// Every CR LF becomes LF, then every remaining CR becomes LF; the result holds no CR.
std::string normalize_newline_code(std::string_view text);
// The same on a text of one's own, without a second copy of it.
void normalize_newline_code_in_place(std::string& text);

// The lines of a text split at LF, less a CR before the LF; a final LF starts no empty
// line, and the empty text has none. The views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

// The line of split_lines that starts at `from`, moving `from` to the next one; nothing once
// `from` has reached the end. Reads the lines one by one where a whole list is not needed.
std::optional<std::string_view> next_line(std::string_view text, std::size_t& from);

}  // namespace text::newline
