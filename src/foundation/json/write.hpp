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
//   json::PrettyWriter           the pretty form written token by token, for text made straight
//                                from another tree without building a Value first.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "json/value_fwd.hpp"

namespace json {

std::string to_pretty(const Value& v);
std::string to_compact(const Value& v);
// `level`: the indentation level of the line the value starts on, for a value written inside a
// container the caller writes itself.
void append_pretty(std::string& out, const Value& v, int level = 0);
void append_string(std::string& out, std::string_view s);
std::string format_f64(double d);

// Appends the pretty form of the value the calls describe: a value is a scalar or a begin_*
// ... end_* pair, and inside an object every value follows its key(). The calls must describe
// one well-formed value; nothing is checked.
class PrettyWriter {
public:
    // `level` as for append_pretty.
    explicit PrettyWriter(std::string& out, int level = 0) : out_(out), level_(level) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);

    void string(std::string_view text);
    void integer(std::int64_t n);
    void unsigned_integer(std::uint64_t n);
    void boolean(bool b);
    void null();
    void value(const Value& v);

    // For a value another writer wrote on its own output, made there with level():
    // foreign_value() writes what goes before it here, and the caller appends that output next.
    int level() const { return level_; }
    void foreign_value() { begin_value(); }

private:
    void open(char bracket);
    void close(char bracket);
    // An optional ",", then a line break and the indentation of the current level.
    void line_break(bool separator);
    // The separator, line break and indentation before an array item or a key.
    void begin_item();
    void begin_value();

    std::string& out_;
    int level_;
    int depth_ = 0;
    // Whether the innermost open container has no item yet.
    bool empty_ = false;
    // Whether the next value follows a key on its line.
    bool after_key_ = false;
};

}  // namespace json
