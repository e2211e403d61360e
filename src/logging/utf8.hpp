#pragma once
// The little UTF-8 handling the log files need: they must stay readable text.
#include <string>
#include <string_view>

namespace logging::utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes one sequence at text[i] and advances i; a malformed sequence (its
// longest valid prefix) yields one U+FFFD.
char32_t decode(std::string_view text, std::size_t& i);
void encode(char32_t cp, std::string& out);
bool is_valid(std::string_view text);
// Malformed bytes replaced by U+FFFD, everything else unchanged.
std::string lossy(std::string_view text);

}  // namespace logging::utf8
