/*
 * Adapts json::utf8 to an index that advances as it decodes; lossy returns valid text as a plain
 * copy and re-encodes it code point by code point only when is_valid refuses it.
 */
#include "logging/utf8.hpp"

#include "json/utf8.hpp"

namespace logging::utf8 {

char32_t decode(std::string_view text, std::size_t& i) {
    const auto sequence = json::utf8::decode(text, i);
    i += sequence.length;
    return sequence.valid ? sequence.code_point : REPLACEMENT;
}

void encode(char32_t cp, std::string& out) { json::utf8::encode(cp, out); }

bool is_valid(std::string_view text) { return json::utf8::valid(text); }

std::string lossy(std::string_view text) {
    if (is_valid(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < text.size()) encode(decode(text, i), out);
    return out;
}

}  // namespace logging::utf8
