/*
 * Turns UTF-8 into Shift_JIS bytes and gives nothing at all as soon as one character is malformed
 * or has no Shift_JIS form. Each code point is read in turn; the single-byte cases are settled
 * first, and the rest go through a reverse of the pointer table, built once and kept.
 */
#include <cstdint>
#include <vector>

#include "text/encoding/encoding.hpp"
#include "text/encoding/jis0208_index.hpp"

namespace text::encoding {
namespace {

// Cannot clash with a real pointer, since the table ends at 11103.
constexpr std::uint16_t NO_POINTER = 0xFFFF;

// Code point -> its Shift_JIS pointer: the first pointer of the table holding it, leaving out
// 8272..8835 (the NEC-selected duplicates of the IBM rows), as the standard's index says.
const std::vector<std::uint16_t>& pointer_of() {
    static const std::vector<std::uint16_t> table = [] {
        std::vector<std::uint16_t> t(0x10000, NO_POINTER);
        for (std::size_t p = 0; p < JIS0208_INDEX.size(); ++p) {
            if (p >= 8272 && p <= 8835) continue;
            const char16_t cp = JIS0208_INDEX[p];
            // Only the first pointer for a code point is kept, so later duplicates never replace
            // it.
            if (cp != 0 && t[cp] == NO_POINTER) t[cp] = static_cast<std::uint16_t>(p);
        }
        return t;
    }();
    return table;
}

// The next code point of valid UTF-8, or nothing.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    const std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    // A stray continuation byte is counted as length 2 and refused here; `i` moves only on
    // success.
    if (i + length > text.size() || !is_valid_utf8(text.substr(i, length))) return std::nullopt;
    char32_t cp = length == 1 ? b : b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
    i += length;
    return cp;
}

}  // namespace

std::optional<std::string> encode_shift_jis(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto read = next_code_point(text, i);
        if (!read) return std::nullopt;
        char32_t cp = *read;
        if (cp <= 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        if (cp == 0xA5) {
            out += '\x5C';
            continue;
        }
        if (cp == 0x203E) {
            out += '\x7E';
            continue;
        }
        if (cp >= 0xFF61 && cp <= 0xFF9F) {
            out += static_cast<char>(cp - 0xFF61 + 0xA1);
            continue;
        }
        if (cp == 0x2212) cp = 0xFF0D;
        // Must come before the lookup, whose table has just 0x10000 entries.
        if (cp > 0xFFFF) return std::nullopt;
        const std::uint16_t pointer = pointer_of()[cp];
        if (pointer == NO_POINTER) return std::nullopt;
        const int lead = pointer / 188;
        const int trail = pointer % 188;
        // Pointer 283 gives lead 1 and trail 95, so the bytes 82 A0. The jump to 0xC1 keeps lead
        // bytes out of A0-DF, and the jump to 0x41 skips 7F as a trail byte.
        out += static_cast<char>(lead + (lead < 0x1F ? 0x81 : 0xC1));
        out += static_cast<char>(trail + (trail < 0x3F ? 0x40 : 0x41));
    }
    return out;
}

}  // namespace text::encoding
