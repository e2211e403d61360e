/*
 * Reads one JSON value through a TextDeserializer, with the error either kept structured or
 * flattened to text.
 */
#include "json/parse.hpp"

#include "json/text_deserializer.hpp"
#include "json/value.hpp"

namespace json {

Expected<Value> parse_detailed(std::string_view text) {
    TextDeserializer de(text, RepeatedKeys::Refuse);
    Value v;
    if (auto s = de.read_value(v); !s) return fail(std::move(s.error()));
    // Runs after the value, so the value's own error is reported first.
    if (auto s = de.end(); !s) return fail(std::move(s.error()));
    return v;
}

Result<Value> parse(std::string_view text) {
    auto v = parse_detailed(text);
    if (!v) return err(v.error().to_string());
    return std::move(*v);
}

}  // namespace json
