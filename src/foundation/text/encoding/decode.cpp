#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "text/encoding/encoding.hpp"
#include "text/encoding/jis0208_index.hpp"
#include "text/utf8.hpp"
#include "util/start_threads.hpp"

namespace text::encoding {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

void append_utf8(std::string& out, char32_t cp) { text::utf8::encode(cp, out); }

std::string decode_utf16(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    std::optional<std::uint16_t> lead_surrogate;
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const auto b0 = static_cast<std::uint8_t>(bytes[i]);
        const auto b1 = static_cast<std::uint8_t>(bytes[i + 1]);
        const std::uint16_t unit = big_endian ? (b0 << 8) | b1 : (b1 << 8) | b0;
        if (lead_surrogate) {
            const auto lead = *lead_surrogate;
            lead_surrogate.reset();
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
                continue;
            }
            // The unit that broke the pair is read again on its own.
            append_utf8(out, REPLACEMENT);
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            lead_surrogate = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            append_utf8(out, REPLACEMENT);
        } else {
            append_utf8(out, unit);
        }
    }
    // An odd last byte and an unpaired lead surrogate at the end are one error together.
    if (i < bytes.size() || lead_surrogate) append_utf8(out, REPLACEMENT);
    return out;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        int needed = 0;
        std::uint8_t lower = 0x80, upper = 0xBF;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            needed = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            needed = 2;
            if (b == 0xE0) lower = 0xA0;
            if (b == 0xED) upper = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            needed = 3;
            if (b == 0xF0) lower = 0x90;
            if (b == 0xF4) upper = 0x8F;
        } else {
            return false;
        }
        if (i + needed >= bytes.size()) return false;
        for (int k = 1; k <= needed; ++k) {
            const auto c = static_cast<std::uint8_t>(bytes[i + k]);
            if (c < lower || c > upper) return false;
            lower = 0x80;
            upper = 0xBF;
        }
        i += needed + 1;
    }
    return true;
}

std::string decode_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    char32_t cp = 0;
    int seen = 0, needed = 0;
    std::uint8_t lower = 0x80, upper = 0xBF;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (needed == 0) {
            if (b < 0x80) {
                out += static_cast<char>(b);
            } else if (b >= 0xC2 && b <= 0xDF) {
                needed = 1;
                cp = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                if (b == 0xE0) lower = 0xA0;
                if (b == 0xED) upper = 0x9F;
                needed = 2;
                cp = b & 0xF;
            } else if (b >= 0xF0 && b <= 0xF4) {
                if (b == 0xF0) lower = 0x90;
                if (b == 0xF4) upper = 0x8F;
                needed = 3;
                cp = b & 0x7;
            } else {
                append_utf8(out, REPLACEMENT);
            }
            continue;
        }
        if (b < lower || b > upper) {
            cp = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            append_utf8(out, REPLACEMENT);
            --i;  // the byte starts over on its own
            continue;
        }
        lower = 0x80;
        upper = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
        if (++seen == needed) {
            append_utf8(out, cp);
            cp = 0;
            needed = seen = 0;
        }
    }
    if (needed != 0) append_utf8(out, REPLACEMENT);
    return out;
}

std::string decode_utf16le(std::string_view bytes) { return decode_utf16(bytes, false); }
std::string decode_utf16be(std::string_view bytes) { return decode_utf16(bytes, true); }

std::string decode_shift_jis(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    std::uint8_t lead = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (lead != 0) {
            const std::uint8_t first = lead;
            lead = 0;
            const int offset = b < 0x7F ? 0x40 : 0x41;
            const int lead_offset = first < 0xA0 ? 0x81 : 0xC1;
            if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC)) {
                const int pointer = (first - lead_offset) * 188 + b - offset;
                if (pointer >= 8836 && pointer <= 10715) {
                    append_utf8(out, 0xE000 - 8836 + pointer);
                    continue;
                }
                if (static_cast<std::size_t>(pointer) < JIS0208_INDEX.size() && JIS0208_INDEX[pointer] != 0) {
                    append_utf8(out, JIS0208_INDEX[pointer]);
                    continue;
                }
            }
            append_utf8(out, REPLACEMENT);
            if (b < 0x80) --i;  // an ASCII byte is not swallowed by the broken pair
            continue;
        }
        if (b <= 0x80) {
            append_utf8(out, b);
        } else if (b >= 0xA1 && b <= 0xDF) {
            append_utf8(out, 0xFF61 - 0xA1 + b);
        } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
            lead = b;
        } else {
            append_utf8(out, REPLACEMENT);
        }
    }
    if (lead != 0) append_utf8(out, REPLACEMENT);
    return out;
}

std::string decode_shift_jis_in_pieces(std::string_view bytes, unsigned threads) {
    // Below this a piece is not worth a thread of its own.
    constexpr std::size_t LEAST_PIECE = 1 << 20;
    const std::size_t count = std::clamp<std::size_t>(bytes.size() / LEAST_PIECE, 1, std::max(threads, 1u));
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    for (std::size_t k = 1; k < count; ++k) {
        // After an ASCII byte the decoder holds no lead byte: the byte ended a pair, stood alone,
        // or broke a pair and was read again on its own.
        const auto cut_at =
            std::find_if(bytes.begin() + static_cast<std::ptrdiff_t>(std::max(at, bytes.size() / count * k)),
                         bytes.end(), [](char b) { return static_cast<std::uint8_t>(b) < 0x80; });
        if (cut_at == bytes.end()) break;
        const auto cut = static_cast<std::size_t>(cut_at - bytes.begin());
        pieces.push_back(bytes.substr(at, cut + 1 - at));
        at = cut + 1;
    }
    pieces.push_back(bytes.substr(at));
    if (pieces.size() < 2) return decode_shift_jis(bytes);
    std::vector<std::string> decoded(pieces.size());
    {
        // The helpers decode the pieces after the first, this thread the first and any left over.
        auto helpers = util::start_threads(pieces.size() - 1,
                                           [&](std::size_t i) { decoded[i + 1] = decode_shift_jis(pieces[i + 1]); });
        decoded[0] = decode_shift_jis(pieces[0]);
        for (std::size_t next = helpers.size() + 1; next < pieces.size(); ++next)
            decoded[next] = decode_shift_jis(pieces[next]);
    }
    std::size_t size = 0;
    for (const auto& piece : decoded) size += piece.size();
    std::string out;
    out.reserve(size);
    for (auto& piece : decoded) {
        out += piece;
        piece = std::string();
    }
    return out;
}

}  // namespace text::encoding
