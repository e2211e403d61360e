// Writing JSON text the way the system's files and replies expect it.
//
//   json::to_pretty(v)   two-space indentation, ": " after keys, "[]" / "{}" for empty containers,
//                        no final line feed.
//   json::to_compact(v)  no white space outside strings.
//   Both: non-ASCII text unescaped; \" \\ \b \f \n \r \t and \u00xx (lower-case hex) for the other
//   control characters; invalid UTF-8 replaced by U+FFFD; never throws. Floats are written in their
//   shortest round-trip form: a whole number keeps ".0" (2.0), large and small magnitudes use an
//   exponent ("1e20", "1.5e-7"); a non-finite float is written null.
//   json::append_string(out, s)  appends s as a JSON string literal.
//   json::format_f64(d)          the float form above ("2.0", "0.5", "1e20"); used in error texts too.
#pragma once
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace json {

std::string to_pretty(const Value& v);
std::string to_compact(const Value& v);
// `level`: the indentation level of the line the value starts on, for a value written inside a
// container the caller writes itself.
void append_pretty(std::string& out, const Value& v, int level = 0);
void append_compact(std::string& out, const Value& v);
void append_string(std::string& out, std::string_view s);
std::string format_f64(double d);

}  // namespace json
