// The reader over a parsed json::Value. Strings and containers are moved out of the value, which
// is left in an unspecified state. Errors carry no position.
//
// Two modes:
//   Mode::Parsed  a value from the parser (serde_json's Value): a sequence that still has elements
//                 after its reader stopped fails with "invalid length N, expected fewer elements
//                 in array"; an enum's unit payload must be null.
//   Mode::Held    a value buffered during a reading, e.g. an enum's content met before its tag
//                 (serde's Content): "invalid length N, expected M elements in sequence" (M read),
//                 "N elements in map"; a unit may also be an empty object; an identifier may be a
//                 non-negative integer (a variant index). Everything read from a held value is held.
#pragma once
#include "json/deserializer.hpp"

namespace json {

class ValueDeserializer final : public Deserializer {
public:
    enum class Mode { Parsed, Held };
    explicit ValueDeserializer(Value& value, Mode mode = Mode::Parsed) : value_(value), mode_(mode) {}

    Status deserialize_any(Visitor& v) override;
    Status deserialize_bool(Visitor& v) override;
    Status deserialize_number(Visitor& v) override;
    Status deserialize_string(Visitor& v) override;
    Status deserialize_identifier(Visitor& v) override;
    Status deserialize_unit(Visitor& v) override;
    Status deserialize_seq(Visitor& v) override;
    Status deserialize_map(Visitor& v) override;
    Status deserialize_struct(Visitor& v) override;
    Status deserialize_enum(const std::function<Status(EnumAccess&)>& visit) override;
    Status deserialize_ignored() override;
    Expected<bool> take_null() override;
    Status read_value(Value& out) override;

private:
    Status visit_array(Visitor& v);
    Status visit_object(Visitor& v);
    Value& value_;
    Mode mode_;
};

}  // namespace json
