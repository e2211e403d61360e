/*
 * Serializes a Value tree by appending to a single output string that is handed down by reference.
 * pretty and compact walk containers recursively and pass leaves to append_scalar, which sends
 * floats to format_f64 and strings to append_string; object keys go to append_string directly.
 * Nothing is kept between calls, and text already in the string stays, so a caller can build a
 * larger document around the result.
 */
#include "json/write.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "json/utf8.hpp"

namespace json {

// Takes the shortest digits and moves the decimal point: 1500.0 comes back as 1.5e+03, so digits
// is "15", exp10 is 3, kk is 4 and k is 2, which gives "15", two zeros and ".0".
std::string format_f64(double d) {
    if (std::isnan(d) || std::isinf(d)) return "null";
    std::string out;
    // Reads the sign bit rather than comparing with zero, so negative zero becomes "-0.0"; the
    // digits below come from fabs and carry no sign.
    if (std::signbit(d)) out += '-';
    if (d == 0.0) return out + "0.0";
    // Shortest round-trip digits, then laid out as ryu does: plain up to 16 integer digits,
    // "0.000ddd" down to four leading zeros, an exponent beyond.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::size_t e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    // atoi accepts the plus sign and leading zero of forms like "+03"; the copy supplies the
    // terminator that to_chars does not write.
    int exp10 = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
    int length = static_cast<int>(digits.size());
    int kk = exp10 + 1;  // position of the decimal point relative to the digits
    int k = kk - length;
    // 1e15 has kk 16 and is written in full, while 1e16 has kk 17 and falls through to the
    // exponent form.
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
        out += digits[0];
        out += '.';
        out += digits.substr(1);
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

// Copies unchanged bytes in runs: run trails i, and the pending span is flushed just before an
// escape or replacement is written, so the order is kept.
void append_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            utf8::Sequence q = utf8::decode(s, i);
            // Valid multi-byte text stays in the run. A malformed sequence is skipped by q.length,
            // which has to be at least 1 for the loop to advance.
            if (!q.valid) {
                out.append(s.substr(run, i - run));
                out += "\xEF\xBF\xBD";
                i += q.length;
                run = i;
            } else {
                i += q.length;
            }
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        out.append(s.substr(run, i - run));
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Only bytes below 0x20 get here, so two hex digits are enough: 0x1f ends in "1f".
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
        }
        ++i;
        run = i;
    }
    out.append(s.substr(run));
    out += '"';
}

namespace {

void append_scalar(std::string& out, const Value& v) {
    switch (v.type()) {
        case Value::value_t::null: out += "null"; break;
        case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case Value::value_t::number_unsigned: {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>());
            out.append(buf, r.ptr);
            break;
        }
        case Value::value_t::number_integer: {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::int64_t>());
            out.append(buf, r.ptr);
            break;
        }
        case Value::value_t::number_float: out += format_f64(v.get<double>()); break;
        case Value::value_t::string: append_string(out, v.get_ref<const std::string&>()); break;
        case Value::value_t::binary: out += "[]"; break;  // never produced by our reader
        default: break;
    }
}

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// level is that of the line the caller has already begun, so the opening bracket gets no
// indentation here; items sit at level + 1 and the closing bracket returns to level.
void pretty(std::string& out, const Value& v, int level) {
    if (v.is_array()) {
        if (v.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto& item : v) {
            out += first ? "\n" : ",\n";
            first = false;
            indent(out, level + 1);
            pretty(out, item, level + 1);
        }
        out += '\n';
        indent(out, level);
        out += ']';
    } else if (v.is_object()) {
        if (v.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto& [key, item] : v.items()) {
            out += first ? "\n" : ",\n";
            first = false;
            indent(out, level + 1);
            append_string(out, key);
            out += ": ";
            pretty(out, item, level + 1);
        }
        out += '\n';
        indent(out, level);
        out += '}';
    } else {
        append_scalar(out, v);
    }
}

// Empty containers need no special case, since the loop adds nothing between the brackets.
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

void append_pretty(std::string& out, const Value& v, int level) { pretty(out, v, level); }
void append_compact(std::string& out, const Value& v) { compact(out, v); }

std::string to_pretty(const Value& v) {
    std::string out;
    pretty(out, v, 0);
    return out;
}

std::string to_compact(const Value& v) {
    std::string out;
    compact(out, v);
    return out;
}

}  // namespace json
