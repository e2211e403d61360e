// UTF-8 as the whole system reads and writes it: decoding, encoding, lossy text, small measures.
//
// Well-formed UTF-8 is Unicode's: the shortest form of a scalar value, U+0000 to U+10FFFF
// without the surrogates U+D800 to U+DFFF. Every other byte sequence is malformed, and each bad
// form reads as its maximal valid prefix (never less than one byte):
//   - a byte that starts nothing (0x80-0xC1, 0xF5-0xFF): one byte;
//   - a lead byte whose sequence stops early (a byte that does not continue it, or the end of the
//     text): the lead and the continuation bytes that fitted;
//   - an overlong form (E0 80-9F, F0 80-8F), a surrogate (ED A0-BF) or a value past U+10FFFF
//     (F4 90-BF): the second byte already does not fit, so the lead byte alone.
// decode() reports such a prefix as one invalid sequence; valid() refuses any text holding one;
// lossy() and the writers put one U+FFFD in place of each.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace text::utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;
// U+FFFD in UTF-8.
inline constexpr std::string_view REPLACEMENT_TEXT = "\xEF\xBF\xBD";

struct Sequence {
    char32_t code_point = 0;
    std::size_t length = 1;  // bytes taken; for an invalid sequence its maximal valid prefix (>= 1)
    bool valid = false;
};

// Decodes the sequence starting at s[i] (i < s.size()).
inline Sequence decode(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    if (c < 0x80) return {c, 1, true};
    std::size_t len = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return {0, 1, false};
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) return {0, k, false};
        unsigned char b = byte(i + k);
        bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        if (!ok) return {0, k, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, len, true};
}

inline bool valid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        Sequence q = decode(s, i);
        if (!q.valid) return false;
        i += q.length;
    }
    return true;
}

// Appends the UTF-8 form of a code point (at most U+10FFFF; callers pass scalar values).
inline void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The text with each malformed sequence replaced by U+FFFD, everything else unchanged; how
// file names and other bytes from the system become text for the UI and the log.
std::string lossy(std::string_view text);

// The number of Unicode scalar values in valid UTF-8: every byte but a continuation byte
// starts one.
std::size_t scalar_count(std::string_view text);

// Full Unicode lower-casing, the same in every locale (so "İ" becomes "i" and a combining
// dot). A malformed sequence becomes U+FFFD.
std::string lowercase(std::string_view text);

// The composed form (NFC) of valid UTF-8: "か" followed by U+3099 becomes "が". Text that is not
// valid UTF-8 comes back as it is.
std::string composed(std::string_view text);

}  // namespace text::utf8
