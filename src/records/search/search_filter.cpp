#include "search/search_filter.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace search {

namespace {

// The characters from U+00C0 upward that fold to another one, by what they fold to.
const std::vector<std::pair<char32_t, char32_t>>& folding_to_others() {
    static const auto pairs = [] {
        std::vector<std::pair<char32_t, char32_t>> out;
        for (UChar32 c = 0xC0; c <= 0x10FFFF; ++c)
            if (const auto folded = static_cast<char32_t>(u_tolower(c)); folded != static_cast<char32_t>(c))
                out.emplace_back(folded, static_cast<char32_t>(c));
        std::ranges::sort(out);
        return out;
    }();
    return pairs;
}

std::uint8_t first_byte(char32_t c) {
    if (c < 0x80) return static_cast<std::uint8_t>(c);
    if (c < 0x800) return static_cast<std::uint8_t>(0xC0 | (c >> 6));
    if (c < 0x10000) return static_cast<std::uint8_t>(0xE0 | (c >> 12));
    return static_cast<std::uint8_t>(0xF0 | (c >> 18));
}

std::u32string utf32_of(std::string_view text) {
    std::u32string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

// Lowercasing yields the character only from itself: it is neither cased nor case-ignorable,
// the two kinds every character of a lowercase mapping belongs to.
bool lowercase_yields_only_itself(char32_t c) {
    const auto u = static_cast<UChar32>(c);
    return !u_hasBinaryProperty(u, UCHAR_CASED) && !u_hasBinaryProperty(u, UCHAR_CASE_IGNORABLE);
}

// The control characters JSON may write with a short escape (or with \u, which the filter
// never decodes).
char short_escape(char32_t c) {
    switch (c) {
        case '\b': return 'b';
        case '\f': return 'f';
        case '\n': return 'n';
        case '\r': return 'r';
        case '\t': return 't';
        default: return 0;
    }
}

// Every way a file without \u escapes may write the character.
std::vector<std::string> spellings(char32_t c) {
    char buffer[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buffer), n, static_cast<UChar32>(c));
    std::vector<std::string> out{std::string(buffer, static_cast<std::size_t>(n))};
    if (const char escape = short_escape(c)) out.push_back(std::string{'\\', escape});
    return out;
}

bool holds(std::string_view bytes, std::string_view part) {
    return ::memmem(bytes.data(), bytes.size(), part.data(), part.size()) != nullptr;
}

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The position of the quote closing the string opened at `open`, npos when it never closes.
std::size_t string_end(std::string_view file, std::size_t open) {
    for (std::size_t from = open + 1;;) {
        const std::size_t quote = file.find('"', from);
        if (quote == std::string_view::npos) return quote;
        std::size_t backslashes = 0;
        while (file[quote - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return quote;
        from = quote + 1;
    }
}

std::size_t skip_space(std::string_view file, std::size_t at) {
    while (at < file.size() && json_space(file[at])) ++at;
    return at;
}

// The string's text with its escapes decoded; the raw bytes when it has none. A file that
// reaches here holds no \u escape.
std::string_view unescaped(std::string_view raw, std::string& buffer) {
    if (raw.find('\\') == std::string_view::npos) return raw;
    buffer.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            buffer += raw[i];
            continue;
        }
        switch (const char escaped = raw[++i]) {
            case 'b': buffer += '\b'; break;
            case 'f': buffer += '\f'; break;
            case 'n': buffer += '\n'; break;
            case 'r': buffer += '\r'; break;
            case 't': buffer += '\t'; break;
            default: buffer += escaped; break;  // \" \\ \/
        }
    }
    return buffer;
}

// Whether `found` answers true for the text of a string that is the value of a "data" or a
// "text" key: every text node's text is one, wherever it stands.
template <class Found>
bool any_text_value(std::string_view file, Found&& found) {
    std::string buffer;
    for (std::size_t open = file.find('"'); open != std::string_view::npos;) {
        const std::size_t close = string_end(file, open);
        if (close == std::string_view::npos) return false;
        const std::string_view key = file.substr(open + 1, close - open - 1);
        std::size_t next = skip_space(file, close + 1);
        if (next < file.size() && file[next] == ':') {
            next = skip_space(file, next + 1);
            if (next < file.size() && file[next] == '"') {
                const std::size_t value_close = string_end(file, next);
                if (value_close == std::string_view::npos) return false;
                const std::string_view value = file.substr(next + 1, value_close - next - 1);
                if ((key == "data" || key == "text") && found(unescaped(value, buffer))) return true;
                next = value_close + 1;
            }
        }
        open = file.find('"', next);
    }
    return false;
}

}  // namespace

char32_t fold(char32_t c) {
    if (c < 0xC0) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    // ICU's simple mapping is the first character of the full one (U+0130 gives 'i' both ways).
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

FileFilter::FileFilter(std::string_view lowered_query) : query_(utf32_of(lowered_query)) {
    for (const char32_t c : query_) {
        if (!lowercase_yields_only_itself(c)) continue;
        auto ways = spellings(c);
        if (std::ranges::find(required_, ways) == required_.end()) required_.push_back(std::move(ways));
    }
    if (query_.empty()) return;
    const char32_t first = query_.front();
    if (fold(first) == first) first_bytes_[first_byte(first)] = true;
    if (first >= 'a' && first <= 'z') first_bytes_[first - ('a' - 'A')] = true;
    const auto& others = folding_to_others();
    const auto [from, to] = std::ranges::equal_range(others, first, {}, &std::pair<char32_t, char32_t>::first);
    for (auto it = from; it != to; ++it) first_bytes_[first_byte(it->second)] = true;
}

bool FileFilter::may_match(std::string_view file) const {
    if (holds(file, "\\u")) return true;  // any character may hide in one
    for (const auto& ways : required_)
        if (std::ranges::none_of(ways, [&](const std::string& way) { return holds(file, way); })) return false;
    return any_text_value(file, [&](std::string_view text) { return may_start_match(text); });
}

bool FileFilter::anchors(std::string_view file, std::vector<std::size_t>& out) const {
    out.clear();
    if (required_.empty()) return false;
    for (const std::string& way : required_.front()) {
        for (const char *at = file.data(), *end = file.data() + file.size();;) {
            const void* found = ::memmem(at, static_cast<std::size_t>(end - at), way.data(), way.size());
            if (found == nullptr) break;
            at = static_cast<const char*>(found);
            out.push_back(static_cast<std::size_t>(at - file.data()));
            ++at;
        }
    }
    if (required_.front().size() > 1) std::ranges::sort(out);
    return true;
}

bool FileFilter::may_start_match(std::string_view text) const {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t start = 0; start < length; ++start) {
        if (!first_bytes_[bytes[start]]) continue;
        std::int32_t at = start;
        std::size_t matched = 0;
        while (matched < query_.size()) {
            if (at == length) return true;  // the rest may follow in the block's next text node
            UChar32 c;
            U8_NEXT_OR_FFFD(bytes, at, length, c);
            if (fold(static_cast<char32_t>(c)) != query_[matched]) break;
            ++matched;
        }
        if (matched == query_.size()) return true;
    }
    return false;
}

}  // namespace search
