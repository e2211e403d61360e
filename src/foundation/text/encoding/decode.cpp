#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

namespace {

// Where a decode puts its text: appended to a string, or written into room given beforehand.
struct IntoString {
    std::string& out;
    void put(char32_t cp) { append_utf8(out, cp); }
};

// Shift_JIS decodes to the Basic Multilingual Plane only: one to three bytes each.
struct IntoRoom {
    char* at;
    void put(char32_t cp) {
        if (cp < 0x80) {
            *at++ = static_cast<char>(cp);
        } else if (cp < 0x800) {
            *at++ = static_cast<char>(0xC0 | (cp >> 6));
            *at++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *at++ = static_cast<char>(0xE0 | (cp >> 12));
            *at++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *at++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
};

// No byte decodes to more than this many: a lone byte gives at most three (a half-width kana,
// U+FFFD), a pair at most four (U+FFFD and its second byte read again).
constexpr std::size_t MOST_BYTES_PER_BYTE = 3;

template <class Out>
void decode_shift_jis_to(std::string_view bytes, Out& out) {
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
                    out.put(0xE000 - 8836 + pointer);
                    continue;
                }
                if (static_cast<std::size_t>(pointer) < JIS0208_INDEX.size() && JIS0208_INDEX[pointer] != 0) {
                    out.put(JIS0208_INDEX[pointer]);
                    continue;
                }
            }
            out.put(REPLACEMENT);
            if (b < 0x80) --i;  // an ASCII byte is not swallowed by the broken pair
            continue;
        }
        if (b <= 0x80) {
            out.put(b);
        } else if (b >= 0xA1 && b <= 0xDF) {
            out.put(0xFF61 - 0xA1 + b);
        } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
            lead = b;
        } else {
            out.put(REPLACEMENT);
        }
    }
    if (lead != 0) out.put(REPLACEMENT);
}

// Gives the whole pages of [from, to) back to the system: room of the decode's that holds
// nothing it still needs. They read as zeros if touched again.
void give_back_pages(char* from, char* to) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page;
    const auto last = reinterpret_cast<std::uintptr_t>(to) / page * page;
    if (first < last) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace

std::string decode_shift_jis(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    IntoString into{out};
    decode_shift_jis_to(bytes, into);
    return out;
}

std::string decode_shift_jis_in_pieces(std::string_view bytes, unsigned threads) {
    // Below this a piece is not worth a thread of its own.
    constexpr std::size_t LEAST_PIECE = 1 << 20;
    const std::size_t count = std::clamp<std::size_t>(bytes.size() / LEAST_PIECE, 1, std::max(threads, 1u));
    std::vector<std::size_t> starts{0};
    for (std::size_t k = 1; k < count; ++k) {
        // After an ASCII byte the decoder holds no lead byte: the byte ended a pair, stood alone,
        // or broke a pair and was read again on its own.
        const auto cut_at =
            std::find_if(bytes.begin() + static_cast<std::ptrdiff_t>(std::max(starts.back(), bytes.size() / count * k)),
                         bytes.end(), [](char b) { return static_cast<std::uint8_t>(b) < 0x80; });
        if (cut_at == bytes.end()) break;
        starts.push_back(static_cast<std::size_t>(cut_at - bytes.begin()) + 1);
    }
    // One piece too goes into the room: that takes half the time of a string that grows.
    starts.push_back(bytes.size());
    const std::size_t pieces = starts.size() - 1;
    // Each piece decodes into its own stretch of one buffer, room enough for the most it can
    // give, and moves down after the one before: the text is never held twice. Room only
    // reserved is never touched, and what is left behind goes back to the system at once.
    std::string out;
    out.resize_and_overwrite(bytes.size() * MOST_BYTES_PER_BYTE, [&](char* room, std::size_t) {
        std::vector<std::size_t> lengths(pieces);
        auto decode = [&](std::size_t k) {
            IntoRoom into{room + starts[k] * MOST_BYTES_PER_BYTE};
            decode_shift_jis_to(bytes.substr(starts[k], starts[k + 1] - starts[k]), into);
            lengths[k] = static_cast<std::size_t>(into.at - (room + starts[k] * MOST_BYTES_PER_BYTE));
        };
        {
            // The helpers decode the pieces after the first, this thread the first and any left over.
            auto helpers = util::start_threads(pieces - 1, [&](std::size_t i) { decode(i + 1); });
            decode(0);
            for (std::size_t next = helpers.size() + 1; next < pieces; ++next) decode(next);
        }
        std::size_t end = lengths[0];
        for (std::size_t k = 1; k < pieces; ++k) {
            char* const from = room + starts[k] * MOST_BYTES_PER_BYTE;
            std::memmove(room + end, from, lengths[k]);
            end += lengths[k];
            give_back_pages(std::max(room + end, from), from + lengths[k]);
        }
        give_back_pages(room + end, room + bytes.size() * MOST_BYTES_PER_BYTE);
        return end;
    });
    return out;
}

}  // namespace text::encoding
