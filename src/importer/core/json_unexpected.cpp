/*
 * Words a JSON value for an error message: scalars are shown with their value, arrays and objects
 * by kind alone. Floats are given their shortest digits and then laid out by hand, so that they
 * always look like floats; strings are quoted and escaped.
 */
#include "importer/core/json_unexpected.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace importer::core {

std::string shortest_float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  // signbit also sees negative zero, which therefore prints as "-0.0".
  if (std::signbit(value)) {
    out.push_back('-');
    value = -value;
  }
  if (value == 0) return out + "0.0";
  // Shortest round-trip digits and their decimal exponent.
  char buffer[64];
  // Without a precision, to_chars writes the fewest digits that read back to the same double, in
  // the form "1.5e-07".
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  auto e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = std::stoi(std::string(text.substr(e + 1)));
  const int length = static_cast<int>(digits.size());
  // 1.5e-7 has digits "15" and exponent -7, so k is -8 and kk is -6.
  const int k = exponent - (length - 1);  // value = digits * 10^k
  const int kk = length + k;              // position of the decimal point
  if (k >= 0 && kk <= 16) {
    // Whole numbers: 1e15 has kk 16 and is written out in full, while 1e16 has kk 17 and keeps its
    // exponent.
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    // The point falls inside the digits: "125" with kk 2 gives "12.5".
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Small fractions: 0.5 has kk 0 and needs no extra zero; 1e-5 has kk -4 and gives "0.00001",
    // but 1e-6 becomes "1e-6".
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else if (length == 1) {
    out += fmt::format("{}e{}", digits, kk - 1);
  } else {
    out += fmt::format("{}.{}e{}", digits.substr(0, 1), digits.substr(1), kk - 1);
  }
  return out;
}

namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  // Read as unsigned, so UTF-8 bytes from 0x80 up pass through instead of counting as negative
  // control characters.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string describe_unexpected(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::null: return "null";
    case nlohmann::ordered_json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case nlohmann::ordered_json::value_t::number_unsigned:
      // Kept apart from the signed case so that values above the signed 64-bit maximum print
      // correctly.
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::ordered_json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::ordered_json::value_t::number_float:
      return fmt::format("floating point `{}`", shortest_float_text(value.get<double>()));
    case nlohmann::ordered_json::value_t::string:
      return "string " + quoted(value.get_ref<const std::string&>());
    case nlohmann::ordered_json::value_t::array: return "sequence";
    case nlohmann::ordered_json::value_t::object: return "map";
    default: return "unexpected value";
  }
}

}  // namespace importer::core
