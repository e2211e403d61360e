/*
 * Turns JSON values into text appended to a string, in a compact or an indented form. The compact
 * form is a plain recursion; the indented one goes through PrettyWriter, whose state decides what
 * goes before the next token: a comma, a line break, indentation or nothing. Both hand scalars to
 * append_scalar and keys to append_string, so the two forms differ only in white space. Since
 * separators are written ahead of an item, a caller of PrettyWriter just names the tokens in
 * order, with key() before its value.
 */
#include "json/write.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "json/value.hpp"
#include "text/utf8.hpp"

namespace json {

std::string format_f64(double d) {
    if (std::isnan(d) || std::isinf(d)) return "null";
    std::string out;
    // signbit also catches negative zero, which d < 0 would miss; it comes out as "-0.0".
    if (std::signbit(d)) out += '-';
    if (d == 0.0) return out + "0.0";
    // Shortest round-trip digits, then laid out as ryu does: plain up to 16 integer digits,
    // "0.000ddd" down to four leading zeros, an exponent beyond.
    char buf[64];
    // Without a precision, to_chars gives the fewest digits that read back as the same double. The
    // sign is already written, so only the magnitude is formatted.
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::size_t e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    int exp10 = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
    int length = static_cast<int>(digits.size());
    // For 1234.5 the text is "1.2345e+03": digits "12345", exp10 3, length 5, so kk is 4 and k is
    // -1, and the point goes after the fourth digit.
    int kk = exp10 + 1;  // position of the decimal point relative to the digits
    int k = kk - length;
    // Whole numbers: the digits are padded up to the point. 1e15 has kk 16 and is written out with
    // 15 zeros and ".0"; 1e16 has kk 17 and becomes "1e16".
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(kk - length), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // 0.00001 has kk -4 and gets four zeros after the point; 0.000001 has kk -5 and becomes
        // "1e-6".
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else if (length == 1) {
        out += digits;
        out += 'e';
        out += std::to_string(kk - 1);
    } else {
        // kk - 1 is exp10 again, printed without the plus sign and zero padding of to_chars:
        // 1.5e-7 has digits "15" and kk -6.
        out += digits[0];
        out += '.';
        out += digits.substr(1);
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence of two to four bytes at p, or 0: the decoder's rules
// without building the code point, since the bytes are copied as they are.
std::size_t valid_sequence_length(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    const auto left = end - p;
    if (c >= 0xE0 && c <= 0xEF) {  // most of Japanese text
        // The length is tested first so that no byte at or past end is read. p[1] needs no
        // continuation test of its own, because the range below lies within the continuation
        // bytes.
        if (left < 3 || !is_continuation(p[2])) return 0;
        // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F
        // would encode a surrogate: ED A0 80, for U+D800, gives 0.
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return p[1] >= lo && p[1] <= hi ? 3 : 0;
    }
    // C0 and C1 are left out because they could only start overlong forms.
    if (c >= 0xC2 && c <= 0xDF) return left >= 2 && is_continuation(p[1]) ? 2 : 0;
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !is_continuation(p[2]) || !is_continuation(p[3])) return 0;
        // F0 needs at least 90 to reach U+10000, and F4 at most 8F to stay within U+10FFFF.
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= lo && p[1] <= hi ? 4 : 0;
    }
    return 0;
}

bool is_plain_ascii(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// Where the run of bytes written as they are (plain ASCII, valid UTF-8), starting at p, ends.
const unsigned char* plain_run_end(const unsigned char* p, const unsigned char* end) {
    while (p < end) {
        if (is_plain_ascii(*p)) {
            ++p;
        } else if (std::size_t length = *p >= 0x80 ? valid_sequence_length(p, end) : 0) {
            p += length;
        } else {
            // Stops at a quote, a backslash, a control character or a byte that starts no valid
            // sequence; append_string tells these apart.
            break;
        }
    }
    return p;
}

void append_number(std::string& out, auto n) {
    // The longest results, the largest u64 and the smallest i64, take 20 characters, so to_chars
    // cannot run out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

void append_scalar(std::string& out, const Value& v) {
    switch (v.type()) {
        case Value::value_t::null: out += "null"; break;
        case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case Value::value_t::number_unsigned: append_number(out, v.get<std::uint64_t>()); break;
        case Value::value_t::number_integer: append_number(out, v.get<std::int64_t>()); break;
        case Value::value_t::number_float: out += format_f64(v.get<double>()); break;
        case Value::value_t::string: append_string(out, v.get_ref<const std::string&>()); break;
        case Value::value_t::binary: out += "[]"; break;  // never produced by our reader
        // Arrays and objects would write nothing here; callers must deal with them first.
        default: break;
    }
}

void compact(std::string& out, const Value& v) {
    if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& item : v) {
            if (!first) out += ',';
            first = false;
            compact(out, item);
        }
        out += ']';
    } else if (v.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : v.items()) {
            if (!first) out += ',';
            first = false;
            append_string(out, key);
            out += ':';
            compact(out, item);
        }
        out += '}';
    } else {
        append_scalar(out, v);
    }
}

}  // namespace

void append_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto* const begin = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const end = begin + s.size();
    out += '"';
    for (const unsigned char* p = begin; p < end;) {
        // Copies whole runs at once; the run is empty when p already stands on a byte that needs
        // treatment.
        const unsigned char* run_end = plain_run_end(p, end);
        out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(run_end - p));
        p = run_end;
        if (p == end) break;
        const unsigned char c = *p;
        // Valid sequences were consumed by the run, so a byte this high is malformed. The decoder
        // says how many bytes one replacement stands for, and that length must be at least one for
        // the loop to advance.
        if (c >= 0x80) {
            out += text::utf8::REPLACEMENT_TEXT;
            p += text::utf8::decode(s, static_cast<std::size_t>(p - begin)).length;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
        }
        ++p;
    }
    out += '"';
}

void PrettyWriter::line_break(bool separator) {
    // One append of spaces, then the separator and the line feed written over its first bytes.
    const std::size_t indent = static_cast<std::size_t>(level_) * 2;
    // At level 1 with a separator this appends four spaces; the first two become the comma and the
    // line feed, leaving an indentation of two.
    out_.append(indent + (separator ? 2 : 1), ' ');
    char* at = out_.data() + out_.size() - indent - 1;
    *at = '\n';
    if (separator) at[-1] = ',';
}

void PrettyWriter::begin_item() {
    line_break(!empty_);
    empty_ = false;
}

// A value after a key stays on the key's line, one in an array starts a new item, and the
// outermost gets nothing before it. depth_ counts only containers opened here, so a writer started
// at a deeper level_ still treats its first value as outermost.
void PrettyWriter::begin_value() {
    if (after_key_)
        after_key_ = false;
    else if (depth_ > 0)
        begin_item();
}

void PrettyWriter::open(char bracket) {
    // Has to run before the counters change, as it places the bracket by the state of the
    // surrounding container.
    begin_value();
    out_ += bracket;
    ++depth_;
    ++level_;
    empty_ = true;
}

void PrettyWriter::close(char bracket) {
    --depth_;
    // Lowered before the line break so that the bracket lines up with the line that opened the
    // container. An empty container gets no break, which yields "[]" or "{}".
    --level_;
    if (!empty_) line_break(false);
    out_ += bracket;
    // The container just closed is an item of the one around it.
    empty_ = false;
}

void PrettyWriter::begin_object() { open('{'); }
void PrettyWriter::end_object() { close('}'); }
void PrettyWriter::begin_array() { open('['); }
void PrettyWriter::end_array() { close(']'); }

void PrettyWriter::key(std::string_view name) {
    // Calls begin_item directly, since a key always starts a new line; after_key_ then keeps the
    // value from starting another.
    begin_item();
    append_string(out_, name);
    out_ += ": ";
    after_key_ = true;
}

void PrettyWriter::string(std::string_view text) {
    begin_value();
    append_string(out_, text);
}

void PrettyWriter::integer(std::int64_t n) {
    begin_value();
    append_number(out_, n);
}

void PrettyWriter::unsigned_integer(std::uint64_t n) {
    begin_value();
    append_number(out_, n);
}

void PrettyWriter::boolean(bool b) {
    begin_value();
    out_ += b ? "true" : "false";
}

void PrettyWriter::null() {
    begin_value();
    out_ += "null";
}

// Containers go through the same calls as hand-written tokens, so a whole tree can be placed after
// a key() or inside an open array. Only the scalar branch calls begin_value itself, because open()
// does so for the others.
void PrettyWriter::value(const Value& v) {
    switch (v.type()) {
        case Value::value_t::array:
            begin_array();
            for (const auto& item : v) value(item);
            end_array();
            break;
        case Value::value_t::object:
            begin_object();
            for (const auto& [name, item] : v.items()) {
                key(name);
                value(item);
            }
            end_object();
            break;
        default: {
            begin_value();
            append_scalar(out_, v);
        }
    }
}

// The level affects later lines, not the start of the value: at level 1 an array's items are
// indented four spaces and its closing bracket two.
void append_pretty(std::string& out, const Value& v, int level) { PrettyWriter(out, level).value(v); }

std::string to_pretty(const Value& v) {
    std::string out;
    append_pretty(out, v);
    return out;
}

std::string to_compact(const Value& v) {
    std::string out;
    compact(out, v);
    return out;
}

}  // namespace json
