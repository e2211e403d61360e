/*
 * Turns JSON values into typed arguments, or into error texts that name what was found and what
 * was expected. The readers check the JSON kind first and never convert between kinds, apart from
 * integers read as doubles. The integer readers and the byte array share one template that also
 * checks the range, and the array readers stop at the first element that fails.
 */
#include "app/arg_types.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace app {
namespace {

// A double as the reader shows it: plain decimal digits, never an exponent, and
// always with a decimal point ("1.0", "0.000015", "1e21" as all its digits).
std::string float_text(double v) {
    // These must go first, since the digit handling below would add ".0" to "inf".
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    std::string s = fmt::format("{}", v);
    auto e = s.find_first_of("eE");
    // The formatter writes very large and very small values with an exponent; the digits are
    // spread out here by moving the decimal point.
    if (e != std::string::npos) {
        bool negative = s[0] == '-';
        std::string mantissa = s.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
        int exponent = std::stoi(s.substr(e + 1));
        std::string digits;
        int point = 0;  // digits before the decimal point
        auto dot = mantissa.find('.');
        if (dot == std::string::npos) {
            digits = mantissa;
            point = static_cast<int>(mantissa.size());
        } else {
            digits = mantissa.substr(0, dot) + mantissa.substr(dot + 1);
            point = static_cast<int>(dot);
        }
        // For 1.5e-05 the digits are "15" and the point moves from 1 to -4, giving "0." plus four
        // zeros plus "15", so 0.000015. For 1e+21 it moves from 1 to 22, giving "1" and 21 zeros.
        point += exponent;
        std::string out;
        if (point <= 0) {
            out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        } else if (point >= static_cast<int>(digits.size())) {
            out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
        } else {
            out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
        }
        s = (negative ? "-" : "") + out;
    }
    // Whole numbers come out of both paths without a point: 1 becomes "1.0".
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

// A string as the reader quotes it: double quotes with backslash escapes.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    // Unsigned, because where char is signed the bytes of non-ASCII text would be negative and
    // fall under the control character test.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Reads an integer that must fit Int. A number out of range is an invalid value, while anything
// else, including a float such as 1.0, is an invalid type. `name` only serves the message.
template <class Int>
Result<Int> read_integer(const json& value, const char* name) {
    // Tested first because is_number_integer is true for unsigned values too, and one above the
    // signed 64-bit maximum would change its value when read as std::int64_t.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return err(invalid_value(value, name));
        return static_cast<Int>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        // The sign is tested before the cast to unsigned, so the comparison with the maximum only
        // sees values from 0 up.
        if constexpr (std::is_unsigned_v<Int>) {
            if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<Int>::max())
                return err(invalid_value(value, name));
        } else {
            if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max())
                return err(invalid_value(value, name));
        }
        return static_cast<Int>(v);
    }
    return err(invalid_type(value, name));
}

}  // namespace

std::string describe_unexpected(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case json::value_t::number_float: return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case json::value_t::string: return "string " + quoted(value.get<std::string>());
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        case json::value_t::binary: return "byte array";
        // A discarded value, which a parse without exceptions gives on failure, is described like
        // null.
        case json::value_t::discarded: return "null";
    }
    return "null";
}

// For a value of the wrong JSON kind; invalid_value is for the right kind outside the allowed
// range.
std::string invalid_type(const json& value, const std::string& expected) {
    return fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected);
}

std::string invalid_value(const json& value, const std::string& expected) {
    return fmt::format("invalid value: {}, expected {}", describe_unexpected(value), expected);
}

Result<std::string> read_string(const json& value) {
    if (!value.is_string()) return err(invalid_type(value, "a string"));
    return value.get<std::string>();
}

Result<bool> read_bool(const json& value) {
    if (!value.is_boolean()) return err(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

Result<std::uint32_t> read_u32(const json& value) { return read_integer<std::uint32_t>(value, "u32"); }
Result<std::int32_t> read_i32(const json& value) { return read_integer<std::int32_t>(value, "i32"); }
Result<std::int64_t> read_i64(const json& value) { return read_integer<std::int64_t>(value, "i64"); }

Result<double> read_number(const json& value) {
    // Integers are accepted as well; those beyond 2^53 may be rounded by the conversion to double.
    if (!value.is_number()) return err(invalid_type(value, "f64"));
    return value.get<double>();
}

Result<std::vector<std::uint8_t>> read_byte_array(const json& value) {
    if (!value.is_array()) return err(invalid_type(value, "a sequence"));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (const auto& element : value) {
        // The error names the element but not its position: [1, 300] fails with "invalid value:
        // integer `300`, expected u8", and the bytes read so far are dropped.
        auto byte = read_integer<std::uint8_t>(element, "u8");
        if (!byte) return std::unexpected(byte.error());
        bytes.push_back(*byte);
    }
    return bytes;
}

Result<std::vector<std::string>> read_string_array(const json& value) {
    if (!value.is_array()) return err(invalid_type(value, "a sequence"));
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const auto& element : value) {
        // One element that is not a string fails the whole array; an empty array gives an empty
        // list.
        auto text = read_string(element);
        if (!text) return std::unexpected(text.error());
        texts.push_back(std::move(*text));
    }
    return texts;
}

}  // namespace app
