// The streaming reader over JSON text.
//
//   json::TextDeserializer de(text);
//   Status s = ...read with de...;  then  de.end()  checks that only white space follows.
// Syntax errors carry the reader's own texts ("expected value", "trailing characters", "EOF while
// parsing an object", "recursion limit exceeded" at 128 nested arrays/objects, ...) with the byte
// position; typed errors get the position where the reading stood when they arose.
// Text is taken as bytes; strings must be valid UTF-8 ("invalid unicode code point").
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "json/deserializer.hpp"

namespace json {

// What read_value does with a key met twice in one object: take the later value, as the typed
// readers of maps and values do, or fail with "duplicate field `k`" where the key stands.
enum class RepeatedKeys { TakeLater, Refuse };

class TextDeserializer final : public Deserializer {
public:
    explicit TextDeserializer(std::string_view text, RepeatedKeys repeated_keys = RepeatedKeys::TakeLater)
        : text_(text), repeated_keys_(repeated_keys) {}

    Status deserialize_any(Visitor& v) override;
    Status deserialize_bool(Visitor& v) override;
    Status deserialize_number(Visitor& v) override;
    Status deserialize_string(Visitor& v) override;
    Status deserialize_unit(Visitor& v) override;
    Status deserialize_seq(Visitor& v) override;
    Status deserialize_map(Visitor& v) override;
    Status deserialize_struct(Visitor& v) override;
    Status deserialize_enum(const std::function<Status(EnumAccess&)>& visit) override;
    Status deserialize_ignored() override;
    Expected<bool> take_null() override;
    Status read_value(Value& out) override;

    // Only white space may follow the value read ("trailing characters" otherwise).
    Status end();

private:
    friend class TextSeqAccess;
    friend class TextMapAccess;
    friend class TextEnumAccess;
    enum class Code;
    struct Scalar;

    // Position helpers: "error" at the current index, "peek error" one byte further.
    Error error(Code c) const;
    Error peek_error(Code c) const;
    Error error_at(std::size_t index, std::string_view message) const;
    Error fix_position(Error e) const;
    Status fix_position(Status s) const;

    int peek() const { return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1; }
    int peek_or_null() const {
        int c = peek();
        return c < 0 ? 0 : c;
    }
    void eat_char() { ++index_; }
    int next_char() { return index_ < text_.size() ? static_cast<unsigned char>(text_[index_++]) : -1; }
    int parse_whitespace();
    // The first byte of a value after white space; none is "EOF while parsing a value".
    Expected<int> value_start();
    // The next byte inside a value; none is "EOF while parsing a value".
    Expected<int> next_value_char();

    // null, true or false, its first byte at the index.
    Status parse_literal(int first);
    // A literal, number or string (into scratch_) with that first byte at the index.
    Expected<Scalar> parse_scalar(int first);
    Expected<Scalar> parse_integer(bool positive);
    Expected<Scalar> parse_number(bool positive, std::uint64_t significand);
    Expected<double> parse_decimal(bool positive, std::uint64_t significand, int exponent_before);
    Expected<double> parse_exponent(bool positive, std::uint64_t significand, int starting_exp);
    Expected<double> parse_decimal_overflow(bool positive, std::uint64_t significand, int exponent);
    Expected<double> parse_exponent_overflow(bool positive, bool zero_significand, bool positive_exp);
    Expected<double> parse_long_integer(bool positive, std::uint64_t significand);
    Expected<double> f64_from_parts(bool positive, std::uint64_t significand, int exponent);
    // Moves over a string's plain bytes to the next quote, backslash or control character.
    Expected<char> string_special();
    Status parse_str(std::string& out);
    Status parse_escape(std::string& out);
    Status parse_unicode_escape(std::string& out);
    Expected<unsigned> decode_hex_escape();
    Status ignore_str();
    Status ignore_escape();
    Status ignore_integer();
    Status ignore_decimal();
    Status ignore_exponent();
    // Eats `expected` after white space; another byte fails with `other`, the end with `eof`.
    Status expect_char(char expected, Code other, Code eof);
    Status parse_object_colon();
    Status end_seq();
    Status end_map();
    // Reads the value with that first byte to say what was found instead of what v expects.
    Error invalid_type_at(int first, const Visitor& v);
    Status enter();  // recursion check before an array or object
    void leave() { ++remaining_depth_; }
    // An array or object read by `body` between its brackets. The closing bracket is read even
    // after the body failed, so an error without a position gets the one after the container.
    template <class Access, class Body>
    Status read_container(Body body);
    // The value with that first byte handed to v.
    Status visit_value(int first, Visitor& v);
    // A value whose first byte `accepts` takes, handed to v; any other is an invalid type for v.
    Status deserialize_if(Visitor& v, bool (*accepts)(int first));
    Status parse_value(Value& out);

    std::string_view text_;
    std::size_t index_ = 0;
    std::size_t number_start_ = 0;
    int remaining_depth_ = 128;
    RepeatedKeys repeated_keys_;
    std::string scratch_;  // the string deserialize_any lends its visitor
};

}  // namespace json
