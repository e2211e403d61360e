// Finding a short piece of UTF-8 in a text. In Japanese text the lead bytes repeat (E3 opens
// nearly every kana and punctuation mark), so a search keyed on a piece's first byte stops at
// almost every character; keyed on its last byte it mostly runs at memchr speed.
#pragma once

#include <cstring>
#include <string_view>

namespace text {

// Where `piece` first begins at or after `from`, as std::string_view::find answers.
inline std::size_t find(std::string_view text, std::string_view piece, std::size_t from = 0) {
    if (from > text.size()) return std::string_view::npos;
    if (piece.empty()) return from;
    const std::size_t tail = piece.size() - 1;
    std::size_t at = from + tail;
    while (at < text.size()) {
        const void* hit = std::memchr(text.data() + at, piece.back(), text.size() - at);
        if (!hit) break;
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        // The byte before settles most false hits without a call.
        if ((tail == 0 || text[end - 1] == piece[tail - 1]) &&
            std::memcmp(text.data() + end - tail, piece.data(), tail) == 0) {
            return end - tail;
        }
        at = end + 1;
    }
    return std::string_view::npos;
}

inline bool contains(std::string_view text, std::string_view piece) {
    return find(text, piece) != std::string_view::npos;
}

}  // namespace text
