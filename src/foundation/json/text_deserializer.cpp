/*
 * Reads JSON text in a single forward pass over text_, with index_ as the shared cursor. Typed
 * reads peek at the first character of a value, check that the requested kind may start with it,
 * then hand the result to a Visitor; read_value builds a Value tree through the same scalar and
 * container steps. Containers go through read_container, which pairs the depth count with the
 * brackets and lends the body an access object that walks the elements or members.
 * deserialize_ignored only checks and skips. Failures travel back as Status or Expected carrying a
 * line and column worked out from the cursor.
 */
#include "json/text_deserializer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "json/value.hpp"
#include "text/utf8.hpp"
#include "util/hex.hpp"

namespace json {

enum class TextDeserializer::Code {
    EofWhileParsingList,
    EofWhileParsingObject,
    EofWhileParsingString,
    EofWhileParsingValue,
    ExpectedColon,
    ExpectedListCommaOrEnd,
    ExpectedObjectCommaOrEnd,
    ExpectedSomeIdent,
    ExpectedSomeValue,
    InvalidEscape,
    InvalidNumber,
    NumberOutOfRange,
    InvalidUnicodeCodePoint,
    ControlCharacterWhileParsingString,
    KeyMustBeAString,
    LoneLeadingSurrogateInHexEscape,
    TrailingComma,
    TrailingCharacters,
    UnexpectedEndOfHexEscape,
    RecursionLimitExceeded,  // the last: the count of codes that CODE_TEXTS is checked against
};

namespace {

// The texts of the codes, in the codes' order.
constexpr auto CODE_TEXTS = std::to_array<std::string_view>({
    "EOF while parsing a list",
    "EOF while parsing an object",
    "EOF while parsing a string",
    "EOF while parsing a value",
    "expected `:`",
    "expected `,` or `]`",
    "expected `,` or `}`",
    "expected ident",
    "expected value",
    "invalid escape",
    "invalid number",
    "number out of range",
    "invalid unicode code point",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "key must be a string",
    "lone leading surrogate in hex escape",
    "trailing comma",
    "trailing characters",
    "unexpected end of hex escape",
    "recursion limit exceeded",
});

// The code is used directly as an index, so a new Code needs its text at the same place in the
// table. The static_assert in error() compares only the number of entries, not their order.
std::string_view message_of(int code) { return CODE_TEXTS[static_cast<std::size_t>(code)]; }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// An overflow check of a * 10 + b against max, as the reader keeps integers exact.
template <class T>
bool overflows(T a, T b, T max) {
    // Compares without computing a * 10 + b, which could itself wrap. For an unsigned 64-bit
    // maximum of 18446744073709551615, a = 1844674407370955161 accepts the digit 5 and overflows
    // with 6; a larger a overflows with any digit.
    return a >= max / 10 && (a > max / 10 || b > max % 10);
}

}  // namespace

// A value without parts as read: a literal, a number, or a string that stands in the reader's
// scratch buffer until the next string is read.
struct TextDeserializer::Scalar {
    // Tells which one of the fields below holds the value; the others stay at zero. For String
    // none of them does, so the text has to be passed to the methods separately.
    enum class Kind { Null, Bool, U64, I64, F64, String } kind;
    bool b = false;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;

    static Scalar of(Kind kind) { return {kind, false, 0, 0, 0}; }
    static Scalar of_bool(bool v) { return {Kind::Bool, v, 0, 0, 0}; }
    static Scalar of_u64(std::uint64_t v) { return {Kind::U64, false, v, 0, 0}; }
    static Scalar of_i64(std::int64_t v) { return {Kind::I64, false, 0, v, 0}; }
    static Scalar of_f64(double v) { return {Kind::F64, false, 0, 0, v}; }

    // The text argument matters only for String. It is a view of the caller's buffer, so a visitor
    // that wants to keep the string beyond the next string read must copy it.
    Status visit(Visitor& v, std::string_view text) const {
        switch (kind) {
            case Kind::Null: return v.visit_null();
            case Kind::Bool: return v.visit_bool(b);
            case Kind::U64: return v.visit_u64(u);
            case Kind::I64: return v.visit_i64(i);
            case Kind::F64: return v.visit_f64(f);
            case Kind::String: return v.visit_str(text);
        }
        return {};
    }
    Unexpected unexpected(std::string_view text) const {
        switch (kind) {
            case Kind::Null: return Unexpected::null();
            case Kind::Bool: return Unexpected::boolean(b);
            case Kind::U64: return Unexpected::unsigned_integer(u);
            case Kind::I64: return Unexpected::signed_integer(i);
            case Kind::F64: return Unexpected::floating(f);
            case Kind::String: return Unexpected::string(text);
        }
        return Unexpected::null();
    }
    // Binding to an rvalue reference moves nothing by itself: the caller's buffer is emptied into
    // the Value only in the String case and is left alone for every other kind.
    Value value(std::string&& text) const {
        switch (kind) {
            case Kind::Null: return Value();
            case Kind::Bool: return Value(b);
            case Kind::U64: return Value(u);
            case Kind::I64: return Value(i);
            case Kind::F64: return Value(f);
            case Kind::String: return Value(std::move(text));
        }
        return Value();
    }
};

// ---- positions -----------------------------------------------------------------------------

Error TextDeserializer::error_at(std::size_t index, std::string_view message) const {
    std::string_view before = text_.substr(0, index);
    std::size_t last_nl = before.rfind('\n');
    std::size_t start_of_line = last_nl == std::string_view::npos ? 0 : last_nl + 1;
    std::size_t line = 1 + static_cast<std::size_t>(std::count(
                               text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(start_of_line), '\n'));
    return Error{std::string(message), line, index - start_of_line};
}

// For a character that was already eaten: index_ stands just past it, so the column is that
// character's position counted from 1.
Error TextDeserializer::error(Code c) const {
    static_assert(CODE_TEXTS.size() == static_cast<std::size_t>(Code::RecursionLimitExceeded) + 1,
                  "one text for each code");
    return error_at(index_, message_of(static_cast<int>(c)));
}

// For a character that was only peeked at: adding 1 gives the column it would have had in error()
// after being eaten. At the end of the text there is no such character, so the index is capped at
// the text's size.
Error TextDeserializer::peek_error(Code c) const {
    return error_at(std::min(text_.size(), index_ + 1), message_of(static_cast<int>(c)));
}

// Gives the cursor's position to errors raised without one, such as those built by invalid_type or
// duplicate_field. An error that already has a position keeps it, so passing through several
// nested levels leaves the innermost position in place.
Error TextDeserializer::fix_position(Error e) const {
    if (e.has_position()) return e;
    Error at = error_at(index_, "");
    e.line = at.line;
    e.column = at.column;
    return e;
}

Status TextDeserializer::fix_position(Status s) const {
    if (!s) return fail(fix_position(std::move(s.error())));
    return s;
}

// Skips whitespace and returns the first character of a value without eating it. The callers
// choose a branch by it, and each branch eats it itself.
Expected<int> TextDeserializer::value_start() {
    int c = parse_whitespace();
    if (c < 0) return fail(peek_error(Code::EofWhileParsingValue));
    return c;
}

// Eats the character, unlike value_start, and skips no whitespace, so it suits the inside of a
// literal or number, where a blank is an error.
Expected<int> TextDeserializer::next_value_char() {
    int c = next_char();
    if (c < 0) return fail(error(Code::EofWhileParsingValue));
    return c;
}

int TextDeserializer::parse_whitespace() {
    while (index_ < text_.size()) {
        char c = text_[index_];
        // The cast to unsigned char keeps bytes of 0x80 and above positive, so that none of them
        // can be taken for the -1 that marks the end of the text.
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
        ++index_;
    }
    return -1;
}

// Counts down the levels still allowed. With 3 remaining, two nested containers open (2, then 1)
// and the third fails at 0. The failed level is given back here because callers return at once and
// call leave() only after a successful enter().
Status TextDeserializer::enter() {
    if (--remaining_depth_ == 0) {
        Error e = peek_error(Code::RecursionLimitExceeded);
        ++remaining_depth_;
        return fail(std::move(e));
    }
    return {};
}

// ---- scalars -------------------------------------------------------------------------------

Status TextDeserializer::parse_literal(int first) {
    eat_char();
    std::string_view rest = first == 'n' ? "ull" : first == 't' ? "rue" : "alse";
    for (char expected : rest) {
        auto c = next_value_char();
        if (!c) return fail(std::move(c.error()));
        if (*c != static_cast<unsigned char>(expected)) return fail(error(Code::ExpectedSomeIdent));
    }
    return {};
}

// Reads one value that is not a container, starting at the peeked character first. A string result
// lands in scratch_, overwriting the previous one, so it has to be used before another string is
// read.
Expected<TextDeserializer::Scalar> TextDeserializer::parse_scalar(int first) {
    switch (first) {
        case 'n':
        case 't':
        case 'f':
            if (auto s = parse_literal(first); !s) return fail(std::move(s.error()));
            return first == 'n' ? Scalar::of(Scalar::Kind::Null) : Scalar::of_bool(first == 't');
        case '"':
            eat_char();
            if (auto s = parse_str(scratch_); !s) return fail(std::move(s.error()));
            return Scalar::of(Scalar::Kind::String);
        case '-': eat_char(); return parse_integer(false);
        default:
            if (is_digit(first)) return parse_integer(true);
            return fail(peek_error(Code::ExpectedSomeValue));
    }
}

// Expects a minus sign to be eaten already but the first digit not. Digits gather in an unsigned
// 64-bit significand for as long as they fit; parse_number then picks the type from what follows,
// while an integer that is too long becomes a double.
Expected<TextDeserializer::Scalar> TextDeserializer::parse_integer(bool positive) {
    number_start_ = positive ? index_ : index_ - 1;  // a minus sign was eaten by the caller
    auto first = next_value_char();
    if (!first) return fail(std::move(first.error()));
    int next = *first;
    if (next == '0') {
        // A leading zero must stand alone: 0, 0.5 and 0e1 pass, 01 does not.
        if (is_digit(peek_or_null())) return fail(peek_error(Code::InvalidNumber));
        return parse_number(positive, 0);
    }
    if (next >= '1' && next <= '9') {
        std::uint64_t significand = static_cast<std::uint64_t>(next - '0');
        for (;;) {
            int c = peek_or_null();
            if (!is_digit(c)) return parse_number(positive, significand);
            std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
            // The digit that does not fit is still uneaten here, so parse_long_integer meets it
            // again and counts it in the exponent.
            if (overflows<std::uint64_t>(significand, digit, std::numeric_limits<std::uint64_t>::max())) {
                auto f = parse_long_integer(positive, significand);
                if (!f) return fail(std::move(f.error()));
                return Scalar::of_f64(*f);
            }
            eat_char();
            significand = significand * 10 + digit;
        }
    }
    return fail(error(Code::InvalidNumber));
}

// Called with the whole integer part eaten. A point or an exponent makes the number a double even
// when its value is whole, so 1.0 and 1e2 are floats; otherwise it stays an exact integer.
Expected<TextDeserializer::Scalar> TextDeserializer::parse_number(bool positive, std::uint64_t significand) {
    int c = peek_or_null();
    if (c == '.') {
        auto f = parse_decimal(positive, significand, 0);
        if (!f) return fail(std::move(f.error()));
        return Scalar::of_f64(*f);
    }
    if (c == 'e' || c == 'E') {
        auto f = parse_exponent(positive, significand, 0);
        if (!f) return fail(std::move(f.error()));
        return Scalar::of_f64(*f);
    }
    if (positive) return Scalar::of_u64(significand);
    // Negation in two's complement; a result that is not negative (-0, or beyond i64) is a float.
    std::int64_t neg = static_cast<std::int64_t>(0 - significand);
    // For -5, 0 - 5 wraps to 2^64 - 5, which reads as -5 when signed. 2^63 gives the smallest i64
    // and is still exact, whereas 2^63 + 1 gives a positive number and so goes to the float
    // branch. Zero lands there too, which preserves the sign of -0.
    if (neg >= 0) return Scalar::of_f64(-static_cast<double>(significand));
    return Scalar::of_i64(neg);
}

// Starts at the point. Each fraction digit joins the significand and lowers the exponent by one,
// so 12.5 becomes 125 with exponent -1. exponent_before is nonzero only when digits of a long
// integer part were left out of the significand.
Expected<double> TextDeserializer::parse_decimal(bool positive, std::uint64_t significand, int exponent_before) {
    eat_char();
    int exponent_after_point = 0;
    for (int c = peek_or_null(); is_digit(c); c = peek_or_null()) {
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (overflows<std::uint64_t>(significand, digit, std::numeric_limits<std::uint64_t>::max()))
            return parse_decimal_overflow(positive, significand, exponent_before + exponent_after_point);
        eat_char();
        significand = significand * 10 + digit;
        --exponent_after_point;
    }
    // No digit followed the point. Text such as "1." that simply ends is reported as an end of
    // input, and "1.x" as a bad number. A first digit that overflows the significand has already
    // returned above, so it is not mistaken for a missing one.
    if (exponent_after_point == 0)
        return fail(peek_error(peek() >= 0 ? Code::InvalidNumber : Code::EofWhileParsingValue));
    int exponent = exponent_before + exponent_after_point;
    int c = peek_or_null();
    if (c == 'e' || c == 'E') return parse_exponent(positive, significand, exponent);
    return f64_from_parts(positive, significand, exponent);
}

Expected<double> TextDeserializer::parse_exponent(bool positive, std::uint64_t significand, int starting_exp) {
    eat_char();
    bool positive_exp = true;
    int sign = peek_or_null();
    if (sign == '+') {
        eat_char();
    } else if (sign == '-') {
        eat_char();
        positive_exp = false;
    }
    auto first = next_value_char();
    if (!first) return fail(std::move(first.error()));
    int next = *first;
    if (!is_digit(next)) return fail(error(Code::InvalidNumber));
    int exp = next - '0';
    for (int c = peek_or_null(); is_digit(c); c = peek_or_null()) {
        eat_char();
        int digit = c - '0';
        if (overflows<int>(exp, digit, std::numeric_limits<int>::max()))
            return parse_exponent_overflow(positive, significand == 0, positive_exp);
        exp = exp * 10 + digit;
    }
    // Both terms can be near the limits of int, so the sum is formed in long long and then
    // clamped. The clamped value is still far enough out to decide between too large and too
    // small.
    long long final_exp =
        positive_exp ? static_cast<long long>(starting_exp) + exp : static_cast<long long>(starting_exp) - exp;
    final_exp = std::clamp<long long>(final_exp, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return f64_from_parts(positive, significand, static_cast<int>(final_exp));
}

// The exponent itself does not fit in an int. With a nonzero significand and a positive exponent
// the number is out of range; in the other cases it is zero with the sign kept, as for
// 0e99999999999 or 1e-99999999999. The remaining exponent digits must be eaten, or they would be
// read as text after the number.
Expected<double> TextDeserializer::parse_exponent_overflow(bool positive, bool zero_significand, bool positive_exp) {
    if (!zero_significand && positive_exp) return fail(error(Code::NumberOutOfRange));
    while (is_digit(peek_or_null())) eat_char();
    return positive ? 0.0 : -0.0;
}

// Further fraction digits no longer fit the significand and are only eaten. They lie to the right
// of the digits already counted, so the exponent does not change.
Expected<double> TextDeserializer::parse_decimal_overflow(bool positive, std::uint64_t significand, int exponent) {
    while (is_digit(peek_or_null())) eat_char();
    int c = peek_or_null();
    if (c == 'e' || c == 'E') return parse_exponent(positive, significand, exponent);
    return f64_from_parts(positive, significand, exponent);
}

// Each integer digit left out of the significand raises the exponent by one instead:
// 18446744073709551616 is carried as 1844674407370955161 with exponent 1. This keeps the order of
// magnitude, which is what f64_from_parts needs from the pair.
Expected<double> TextDeserializer::parse_long_integer(bool positive, std::uint64_t significand) {
    int exponent = 0;
    for (;;) {
        int c = peek_or_null();
        if (is_digit(c)) {
            eat_char();
            ++exponent;
        } else if (c == '.') {
            return parse_decimal(positive, significand, exponent);
        } else if (c == 'e' || c == 'E') {
            return parse_exponent(positive, significand, exponent);
        } else {
            return f64_from_parts(positive, significand, exponent);
        }
    }
}

// The scan above decides what is a number and where errors stand; the value itself is the
// correctly rounded reading of the whole number text, so every float the writer emits reads back
// to the same double.
Expected<double> TextDeserializer::f64_from_parts(bool positive, std::uint64_t significand, int exponent) {
    // number_start_ includes the minus sign, which from_chars accepts, and index_ must stand just
    // past the last character of the number. The significand and exponent take part only if the
    // conversion goes out of range.
    const char* begin = text_.data() + number_start_;
    const char* end = text_.data() + index_;
    double f = 0;
    auto [ptr, ec] = std::from_chars(begin, end, f);
    // This error covers both too large and too small and leaves f untouched, so the magnitude is
    // judged from the parts. 1e400 has 1 digit and exponent 400, sum 401, and is refused; 1e-400
    // gives -399 and becomes a signed zero.
    if (ec == std::errc::result_out_of_range) {
        int digits = 0;
        for (std::uint64_t s = significand; s != 0; s /= 10) ++digits;
        if (digits + static_cast<long long>(exponent) > 0) return fail(error(Code::NumberOutOfRange));
        return positive ? 0.0 : -0.0;
    }
    if (ec != std::errc() || ptr != end || std::isinf(f)) return fail(error(Code::NumberOutOfRange));
    return f;
}

// ---- strings -------------------------------------------------------------------------------

Expected<unsigned> TextDeserializer::decode_hex_escape() {
    if (text_.size() - index_ < 4) {
        index_ = text_.size();
        return fail(error(Code::EofWhileParsingString));
    }
    unsigned n = 0;
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
        int h = util::hex_digit_value(text_[index_ + static_cast<std::size_t>(k)]);
        // All four characters are consumed before failing, so the error stands at the end of the
        // escape whichever digit was wrong. A bad digit enters as 0 because the negative marker
        // would set every higher bit of n.
        if (h < 0) ok = false;
        n = (n << 4) | static_cast<unsigned>(h < 0 ? 0 : h);
    }
    index_ += 4;
    if (!ok) return fail(error(Code::InvalidEscape));
    return n;
}

Status TextDeserializer::parse_unicode_escape(std::string& out) {
    auto first = decode_hex_escape();
    if (!first) return fail(std::move(first.error()));
    unsigned n = *first;
    if (n >= 0xDC00 && n <= 0xDFFF) return fail(error(Code::LoneLeadingSurrogateInHexEscape));
    if (n < 0xD800 || n > 0xDBFF) {
        text::utf8::encode(n, out);
        return {};
    }
    for (char expected : {'\\', 'u'}) {
        int c = peek();
        if (c < 0) return fail(error(Code::EofWhileParsingString));
        eat_char();
        if (c != expected) return fail(error(Code::UnexpectedEndOfHexEscape));
    }
    auto second = decode_hex_escape();
    if (!second) return fail(std::move(second.error()));
    unsigned n2 = *second;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(error(Code::LoneLeadingSurrogateInHexEscape));
    text::utf8::encode((((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000, out);
    return {};
}

// Runs with the backslash already eaten and appends the decoded character to out, which may
// already hold the earlier part of the string.
Status TextDeserializer::parse_escape(std::string& out) {
    int c = next_char();
    switch (c) {
        case -1: return fail(error(Code::EofWhileParsingString));
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': return parse_unicode_escape(out);
        default: return fail(error(Code::InvalidEscape));
    }
    return {};
}

// Moves over ordinary characters and stops at a quote, a backslash or a control character without
// eating it. Bytes of 0x80 and above count as ordinary, so multi-byte characters pass through
// whole.
Expected<char> TextDeserializer::string_special() {
    while (index_ < text_.size()) {
        unsigned char c = static_cast<unsigned char>(text_[index_]);
        if (c == '"' || c == '\\' || c < 0x20) return static_cast<char>(c);
        ++index_;
    }
    return fail(error(Code::EofWhileParsingString));
}

// Expects the opening quote to be eaten and eats the closing one. Plain runs are copied in one
// piece, from start up to the next special character, and escapes are decoded between them. On
// failure out holds only a part of the string.
Status TextDeserializer::parse_str(std::string& out) {
    out.clear();
    std::size_t start = index_;
    for (;;) {
        auto special = string_special();
        if (!special) return fail(std::move(special.error()));
        char c = *special;
        if (c == '"') {
            out.append(text_.substr(start, index_ - start));
            ++index_;
            // One check over the finished string covers all the copied runs, which string_special
            // lets through without looking at their encoding.
            if (!text::utf8::valid(out)) return fail(error(Code::InvalidUnicodeCodePoint));
            return {};
        }
        if (c == '\\') {
            out.append(text_.substr(start, index_ - start));
            ++index_;
            if (auto s = parse_escape(out); !s) return s;
            // The next run begins after the escape; without this the raw escape text would be
            // copied as well as its decoded form.
            start = index_;
            continue;
        }
        // Stepping over the control character first makes error() report the column of that
        // character.
        ++index_;
        return fail(error(Code::ControlCharacterWhileParsingString));
    }
}

Status TextDeserializer::ignore_escape() {
    int c = next_char();
    switch (c) {
        case -1: return fail(error(Code::EofWhileParsingString));
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': return {};
        case 'u': {
            // Only the four hex digits are checked. Nothing is decoded, so surrogate halves are
            // not matched with each other as they are in parse_unicode_escape.
            auto n = decode_hex_escape();
            if (!n) return fail(std::move(n.error()));
            return {};
        }
        default: return fail(error(Code::InvalidEscape));
    }
}

// The skipping counterpart of parse_str: it also starts after the opening quote, but it copies
// nothing and does not check the encoding.
Status TextDeserializer::ignore_str() {
    for (;;) {
        auto special = string_special();
        if (!special) return fail(std::move(special.error()));
        char c = *special;
        if (c == '"') {
            ++index_;
            return {};
        }
        if (c == '\\') {
            ++index_;
            if (auto s = ignore_escape(); !s) return s;
            continue;
        }
        return fail(error(Code::ControlCharacterWhileParsingString));
    }
}

// Checks the form of a number and nothing more, so a skipped number is never out of range. A minus
// sign must be eaten beforehand, while the first digit must not.
Status TextDeserializer::ignore_integer() {
    int c = next_char();
    if (c == '0') {
        if (is_digit(peek_or_null())) return fail(peek_error(Code::InvalidNumber));
    } else if (c >= '1' && c <= '9') {
        while (is_digit(peek_or_null())) eat_char();
    } else {
        return fail(error(Code::InvalidNumber));
    }
    int p = peek_or_null();
    if (p == '.') return ignore_decimal();
    if (p == 'e' || p == 'E') return ignore_exponent();
    return {};
}

Status TextDeserializer::ignore_decimal() {
    eat_char();
    bool digit = false;
    while (is_digit(peek_or_null())) {
        eat_char();
        digit = true;
    }
    if (!digit) return fail(peek_error(Code::InvalidNumber));
    int p = peek_or_null();
    if (p == 'e' || p == 'E') return ignore_exponent();
    return {};
}

Status TextDeserializer::ignore_exponent() {
    eat_char();
    int p = peek_or_null();
    if (p == '+' || p == '-') eat_char();
    if (!is_digit(next_char())) return fail(error(Code::InvalidNumber));
    while (is_digit(peek_or_null())) eat_char();
    return {};
}

// ---- containers ----------------------------------------------------------------------------

Status TextDeserializer::expect_char(char expected, Code other, Code eof) {
    int c = parse_whitespace();
    if (c == expected) {
        eat_char();
        return {};
    }
    return fail(peek_error(c >= 0 ? other : eof));
}

Status TextDeserializer::parse_object_colon() {
    return expect_char(':', Code::ExpectedColon, Code::EofWhileParsingObject);
}

// Eats the closing bracket that has_next leaves in place. If the visitor stopped before the last
// element, a comma is found here instead: followed by ']' it is a trailing comma, otherwise there
// are elements nobody read.
Status TextDeserializer::end_seq() {
    if (parse_whitespace() == ',') {
        eat_char();
        return fail(peek_error(parse_whitespace() == ']' ? Code::TrailingComma : Code::TrailingCharacters));
    }
    return expect_char(']', Code::TrailingCharacters, Code::EofWhileParsingList);
}

Status TextDeserializer::end_map() {
    if (parse_whitespace() == ',') return fail(peek_error(Code::TrailingComma));
    return expect_char('}', Code::TrailingCharacters, Code::EofWhileParsingObject);
}

Status TextDeserializer::end() {
    if (parse_whitespace() >= 0) return fail(peek_error(Code::TrailingCharacters));
    return {};
}

class TextSeqAccess final : public SeqAccess {
public:
    explicit TextSeqAccess(TextDeserializer& de) : de_(de) {}

    // Moves to the next element and leaves its first character uneaten. At ']' it returns false
    // without eating it, because close() expects to find it. The first element needs no comma; for
    // the later ones the comma is eaten, and in "[1,]" the bracket after it is refused.
    Expected<bool> has_next() {
        using Code = TextDeserializer::Code;
        int c = de_.parse_whitespace();
        if (c < 0) return fail(de_.peek_error(Code::EofWhileParsingList));
        if (c == ']') return false;
        if (first_) {
            first_ = false;
            return true;
        }
        if (c != ',') return fail(de_.peek_error(Code::ExpectedListCommaOrEnd));
        de_.eat_char();
        auto after = de_.value_start();
        if (!after) return fail(std::move(after.error()));
        if (*after == ']') return fail(de_.peek_error(Code::TrailingComma));
        return true;
    }

    Status close() { return de_.end_seq(); }

    Expected<bool> next_element(const ReadFn& read) override {
        auto more = has_next();
        if (!more || !*more) return more;
        if (auto s = read(de_); !s) return fail(std::move(s.error()));
        return true;
    }

private:
    TextDeserializer& de_;
    bool first_ = true;
};

class TextMapAccess final : public MapAccess {
public:
    explicit TextMapAccess(TextDeserializer& de) : de_(de) {}

    // Returns true with the cursor on the opening quote of a key, which the caller must eat before
    // calling parse_str. At '}' it returns false and leaves the brace for close().
    Expected<bool> has_next() {
        using Code = TextDeserializer::Code;
        int c = de_.parse_whitespace();
        if (c == '}') return false;
        if (c < 0) return fail(de_.peek_error(Code::EofWhileParsingObject));
        if (c == ',' && !first_) {
            de_.eat_char();
            c = de_.parse_whitespace();
        } else if (first_) {
            first_ = false;
        } else {
            return fail(de_.peek_error(Code::ExpectedObjectCommaOrEnd));
        }
        if (c == '"') return true;
        // Reached only after a comma, since a brace without one has already returned false above.
        if (c == '}') return fail(de_.peek_error(Code::TrailingComma));
        if (c >= 0) return fail(de_.peek_error(Code::KeyMustBeAString));
        return fail(de_.peek_error(Code::EofWhileParsingObject));
    }

    Status close() { return de_.end_map(); }

    Expected<std::optional<std::string>> next_key() override {
        auto more = has_next();
        if (!more) return fail(std::move(more.error()));
        if (!*more) return std::optional<std::string>();
        de_.eat_char();
        // The key gets a string of its own rather than scratch_, because reading the member's
        // value may overwrite that buffer.
        std::string key;
        if (auto s = de_.parse_str(key); !s) return fail(std::move(s.error()));
        return std::optional<std::string>(std::move(key));
    }

    // Must follow a successful next_key, once per key: the colon is eaten here or in skip_value,
    // and the next call of has_next expects the value to be consumed.
    Status next_value(const ReadFn& read) override {
        if (auto s = de_.parse_object_colon(); !s) return s;
        return read(de_);
    }

    Status skip_value() override {
        if (auto s = de_.parse_object_colon(); !s) return s;
        return de_.deserialize_ignored();
    }

private:
    TextDeserializer& de_;
    bool first_ = true;
};

class TextEnumAccess final : public EnumAccess {
public:
    // Serves both spellings of an enum: a bare string naming the variant, or an object whose
    // single key names it and whose value is the content. variant() has to be called first, as it
    // eats the name and, in the object form, the colon.
    TextEnumAccess(TextDeserializer& de, bool object_form) : de_(de), object_form_(object_form) {}

    Expected<std::size_t> variant(std::span<const std::string_view> names) override {
        auto index = read_variant_identifier(de_, names);
        if (!index) return index;
        if (object_form_) {
            if (auto s = de_.parse_object_colon(); !s) return fail(std::move(s.error()));
        }
        return index;
    }

    // The bare string has nothing left to read. In the object form a value still follows the colon
    // and must be read as a unit, or the closing brace would not be found.
    Status unit_variant() override {
        if (!object_form_) return {};
        return read_unit(de_);
    }

    Status newtype_variant(const ReadFn& read) override {
        if (!object_form_) return fail(invalid_type(Unexpected::unit_variant(), "newtype variant"));
        return read(de_);
    }

private:
    TextDeserializer& de_;
    bool object_form_;
};

// ---- the deserializer ----------------------------------------------------------------------

template <class Access, class Body>
Status TextDeserializer::read_container(Body body) {
    if (auto s = enter(); !s) return s;
    eat_char();
    Access access(*this);
    Status ret = body(access);
    leave();
    // Closing is tried even after a failed body, so a visitor's error without a position is later
    // placed at the point this attempt reached. The body's own error takes precedence; the closing
    // error counts only if the body succeeded.
    Status end = access.close();
    return !ret ? ret : end;
}

// Expects first to be peeked but not eaten, and forwards the value to the matching visitor method.
// Errors returned by the visitor may lack a position; deserialize_if adds it.
Status TextDeserializer::visit_value(int first, Visitor& v) {
    if (first == '[') return read_container<TextSeqAccess>([&v](TextSeqAccess& seq) { return v.visit_seq(seq); });
    if (first == '{') return read_container<TextMapAccess>([&v](TextMapAccess& map) { return v.visit_map(map); });
    auto scalar = parse_scalar(first);
    if (!scalar) return fail(std::move(scalar.error()));
    return scalar->visit(v, scratch_);
}

// Scalars are read in full so that the message can show the value found, and if the value is
// malformed its syntax error is returned instead. Lists and objects are named by their opening
// bracket alone and stay unread.
Error TextDeserializer::invalid_type_at(int first, const Visitor& v) {
    Unexpected found = Unexpected::sequence();
    if (first == '{') {
        found = Unexpected::map();
    } else if (first != '[') {
        auto scalar = parse_scalar(first);
        if (!scalar) return scalar.error();
        found = scalar->unexpected(scratch_);
    }
    return fix_position(invalid_type(found, v.expecting()));
}

// The common path of the typed reads: the first character alone settles whether the kind fits,
// before anything is eaten. accepts is a plain function pointer, so the lambdas passed to it
// cannot capture.
Status TextDeserializer::deserialize_if(Visitor& v, bool (*accepts)(int first)) {
    auto first = value_start();
    if (!first) return fail(std::move(first.error()));
    if (!accepts(*first)) return fail(invalid_type_at(*first, v));
    return fix_position(visit_value(*first, v));
}

Status TextDeserializer::deserialize_any(Visitor& v) {
    return deserialize_if(v, [](int) { return true; });
}

Status TextDeserializer::deserialize_bool(Visitor& v) {
    return deserialize_if(v, [](int c) { return c == 't' || c == 'f'; });
}

// Only the start of a number is tested. Which of visit_u64, visit_i64 and visit_f64 is called
// depends on how the number is written and on its size.
Status TextDeserializer::deserialize_number(Visitor& v) {
    return deserialize_if(v, [](int c) { return c == '-' || is_digit(c); });
}

Status TextDeserializer::deserialize_string(Visitor& v) {
    return deserialize_if(v, [](int c) { return c == '"'; });
}

Status TextDeserializer::deserialize_unit(Visitor& v) {
    return deserialize_if(v, [](int c) { return c == 'n'; });
}

Status TextDeserializer::deserialize_seq(Visitor& v) {
    return deserialize_if(v, [](int c) { return c == '['; });
}

Status TextDeserializer::deserialize_map(Visitor& v) {
    return deserialize_if(v, [](int c) { return c == '{'; });
}

// A struct may be written as an object or as a list, so the visitor must handle both visit_map and
// visit_seq.
Status TextDeserializer::deserialize_struct(Visitor& v) {
    return deserialize_if(v, [](int c) { return c == '[' || c == '{'; });
}

// An object must hold exactly one member: after the content only '}' is accepted, and a comma
// gives an error. In the string form the quote is left uneaten for the access object.
Status TextDeserializer::deserialize_enum(const std::function<Status(EnumAccess&)>& visit) {
    auto first = value_start();
    if (!first) return fail(std::move(first.error()));
    int c = *first;
    if (c == '{') {
        if (auto s = enter(); !s) return s;
        eat_char();
        TextEnumAccess access(*this, true);
        Status ret = visit(access);
        leave();
        if (!ret) return ret;
        int close = parse_whitespace();
        if (close == '}') {
            eat_char();
            return {};
        }
        if (close >= 0) return fail(error(Code::ExpectedSomeValue));
        return fail(error(Code::EofWhileParsingObject));
    }
    if (c == '"') {
        TextEnumAccess access(*this, false);
        return visit(access);
    }
    return fail(peek_error(Code::ExpectedSomeValue));
}

// Returns false with only whitespace eaten, so the caller can go on to read the value. An 'n'
// commits to null: any other word starting with it is an error, not false.
Expected<bool> TextDeserializer::take_null() {
    if (parse_whitespace() != 'n') return false;
    if (auto s = parse_literal('n'); !s) return fail(std::move(s.error()));
    return true;
}

// Skips one value without building it; no depth limit is needed as nothing recurses.
Status TextDeserializer::deserialize_ignored() {
    std::string frames;  // open brackets, innermost last
    for (;;) {
        auto first = value_start();
        if (!first) return fail(std::move(first.error()));
        int c = *first;
        bool opened = false;
        switch (c) {
            case 'n':
            case 't':
            case 'f':
                if (auto s = parse_literal(c); !s) return s;
                break;
            case '-':
                eat_char();
                if (auto s = ignore_integer(); !s) return s;
                break;
            case '"':
                eat_char();
                if (auto s = ignore_str(); !s) return s;
                break;
            case '[':
            case '{':
                frames += static_cast<char>(c);
                eat_char();
                opened = true;
                break;
            default:
                if (is_digit(c)) {
                    if (auto s = ignore_integer(); !s) return s;
                    break;
                }
                return fail(peek_error(Code::ExpectedSomeValue));
        }
        if (frames.empty()) return {};
        // Right after an opening bracket a comma is not allowed, but the container may close at
        // once. After a finished value, a comma or the closing bracket is required.
        bool accept_comma = !opened;
        char frame = frames.back();
        // Close every container that ends here; stop at the next member or element.
        for (;;) {
            int p = parse_whitespace();
            if (p == ',' && accept_comma) {
                eat_char();
                break;
            }
            bool closes = (p == ']' && frame == '[') || (p == '}' && frame == '{');
            if (!closes) {
                if (p < 0)
                    return fail(peek_error(frame == '[' ? Code::EofWhileParsingList : Code::EofWhileParsingObject));
                if (accept_comma)
                    return fail(
                        peek_error(frame == '[' ? Code::ExpectedListCommaOrEnd : Code::ExpectedObjectCommaOrEnd));
                break;
            }
            eat_char();
            frames.pop_back();
            if (frames.empty()) return {};
            frame = frames.back();
            // The container just closed is itself a finished value of the enclosing one, so a
            // comma may follow it.
            accept_comma = true;
        }
        // In an object a key and its colon stand before each value, so they are skipped here and
        // the next round again starts at a value.
        if (frame == '{') {
            int p = parse_whitespace();
            if (p == '"') {
                eat_char();
            } else if (p >= 0) {
                return fail(peek_error(Code::KeyMustBeAString));
            } else {
                return fail(peek_error(Code::EofWhileParsingObject));
            }
            if (auto s = ignore_str(); !s) return s;
            if (auto s = parse_object_colon(); !s) return s;
        }
    }
}

Status TextDeserializer::read_value(Value& out) { return parse_value(out); }

// The Value builder: the same steps as deserialize_any, without the visitor indirection.
Status TextDeserializer::parse_value(Value& out) {
    auto first = value_start();
    if (!first) return fail(std::move(first.error()));
    switch (*first) {
        case '[':
            return read_container<TextSeqAccess>([this, &out](TextSeqAccess& seq) -> Status {
                out = Value::array();
                auto& items = out.get_ref<Value::array_t&>();
                for (;;) {
                    auto more = seq.has_next();
                    if (!more) return fail(std::move(more.error()));
                    if (!*more) return {};
                    items.emplace_back();
                    // The reference to the new last element stays good during the call, because
                    // the nested read fills only that element and does not touch items.
                    if (auto s = parse_value(items.back()); !s) return s;
                }
            });
        case '{':
            return read_container<TextMapAccess>([this, &out](TextMapAccess& map) -> Status {
                out = Value::object();
                auto& members = out.get_ref<Value::object_t&>();
                auto& storage = static_cast<Value::object_t::Container&>(members);
                // Large objects look keys up through an index instead of a linear scan.
                std::unordered_map<std::string, std::size_t> index;
                // Belongs to this object alone, so nested objects and scratch_ cannot overwrite it
                // while the value is read. The buffer is reused between members, and parse_str
                // clears it first.
                std::string key;
                for (;;) {
                    auto more = map.has_next();
                    if (!more) return fail(std::move(more.error()));
                    if (!*more) return {};
                    eat_char();
                    if (auto s = parse_str(key); !s) return s;
                    // The size of storage stands for "not found", since no entry has that index.
                    std::size_t found = storage.size();
                    if (storage.size() <= 16) {
                        for (std::size_t i = 0; i < storage.size(); ++i) {
                            if (storage[i].first == key) {
                                found = i;
                                break;
                            }
                        }
                    } else {
                        // Built once, when a key is looked up with 17 members stored. From then on
                        // it is not empty, and each new member is added to it below.
                        if (index.empty())
                            for (std::size_t i = 0; i < storage.size(); ++i) index.emplace(storage[i].first, i);
                        auto it = index.find(key);
                        if (it != index.end()) found = it->second;
                    }
                    if (found < storage.size() && repeated_keys_ == RepeatedKeys::Refuse) {
                        parse_whitespace();  // where a record reader reports its repeated field
                        return fail(fix_position(duplicate_field(key)));
                    }
                    if (auto s = parse_object_colon(); !s) return s;
                    Value item;
                    if (auto s = parse_value(item); !s) return s;
                    if (found < storage.size()) {
                        storage[found].second =
                            std::move(item);  // a repeated key keeps its place, takes the later value
                    } else {
                        // Must come before the next line: it needs the key before it is moved away
                        // and the size before it grows, which is the new member's index. A
                        // repeated key needs no entry, as its place does not change.
                        if (!index.empty()) index.emplace(key, storage.size());
                        storage.emplace_back(std::move(key), std::move(item));
                    }
                }
            });
        default: {
            auto scalar = parse_scalar(*first);
            if (!scalar) return fail(std::move(scalar.error()));
            // A string gives its buffer to the Value without a copy. scratch_ is then in an
            // unspecified state, which does no harm because parse_str clears it before use.
            out = scalar->value(std::move(scratch_));
            return {};
        }
    }
}

}  // namespace json
