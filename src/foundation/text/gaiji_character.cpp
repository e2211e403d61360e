/*
 * Finds a character code in a gaiji annotation with two patterns and turns it into UTF-8. A
 * plane-row-cell code is rebuilt as EUC bytes and passed through iconv, while a Unicode code is
 * parsed from hex and encoded directly. The iconv handle carries conversion state, so each thread
 * keeps its own.
 */
#include "text/gaiji_character.hpp"

#include <iconv.h>

#include <array>
#include <cerrno>

#include <re2/re2.h>

#include "text/utf8.hpp"

namespace text::gaiji {
namespace {

// One converter for each thread that asks, opened on its first ask.
class JisConverter {
public:
    JisConverter() : handle_(iconv_open("UTF-8", "EUC-JISX0213")) {}
    ~JisConverter() {
        if (open()) iconv_close(handle_);
    }
    // A copy would close the same iconv handle twice.
    JisConverter(const JisConverter&) = delete;
    JisConverter& operator=(const JisConverter&) = delete;

    std::optional<std::string> convert(std::string_view euc) {
        if (!open()) return std::nullopt;
        // Returns the handle to its initial state, so nothing left by an earlier failed conversion
        // leaks into this one.
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        std::array<char, 16> buffer{};
        char* in = const_cast<char*>(euc.data());
        std::size_t in_left = euc.size();
        char* out = buffer.data();
        std::size_t out_left = buffer.size();
        // The second call flushes: the converter may hold back a kana that could combine with what
        // follows, and it is written only then.
        if (iconv(handle_, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1) ||
            iconv(handle_, nullptr, nullptr, &out, &out_left) == static_cast<std::size_t>(-1) || in_left != 0) {
            return std::nullopt;
        }
        std::string character(buffer.data(), buffer.size() - out_left);
        if (character.empty() || !utf8::valid(character)) return std::nullopt;
        return character;
    }

private:
    bool open() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t handle_;
};

// Plane 1 row r cell c is the EUC pair 0xA0+r, 0xA0+c; plane 2 has 0x8F before it.
std::optional<std::string> jis_character(int plane, int row, int cell) {
    // The range keeps both bytes within A1-FE. Row 86 cell 11 becomes F6 AB.
    if (row < 1 || row > 94 || cell < 1 || cell > 94) return std::nullopt;
    std::string euc;
    if (plane == 2) euc += static_cast<char>(0x8F);
    euc += static_cast<char>(0xA0 + row);
    euc += static_cast<char>(0xA0 + cell);
    thread_local JisConverter converter;
    return converter.convert(euc);
}

std::optional<std::string> unicode_character(std::string_view hex) {
    char32_t point = 0;
    for (char digit : hex) {
        // Setting bit 0x20 folds A-F onto a-f, so both cases give 10 to 15. The pattern has
        // already ensured hex digits, six at most, so `point` cannot overflow.
        const int value = digit <= '9' ? digit - '0' : (digit | 0x20) - 'a' + 10;
        point = point * 16 + static_cast<char32_t>(value);
    }
    if (point == 0 || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return std::nullopt;
    std::string character;
    utf8::encode(point, character);
    return character;
}

}  // namespace

std::optional<std::string> named_character(std::string_view annotation) {
    static const RE2 JIS("第[34]水準([12])-([0-9]{1,2})-([0-9]{1,2})");
    static const RE2 UNICODE("(?:U\\+|UCS-)([0-9A-Fa-f]{4,6})");
    int plane = 0;
    int row = 0;
    int cell = 0;
    // A plane-row-cell code is tried first and decides the result, even when it names no
    // character.
    if (RE2::PartialMatch(annotation, JIS, &plane, &row, &cell)) return jis_character(plane, row, cell);
    re2::StringPiece hex;
    if (RE2::PartialMatch(annotation, UNICODE, &hex))
        return unicode_character(std::string_view(hex.data(), hex.size()));
    return std::nullopt;
}

}  // namespace text::gaiji
