// The reader over a parsed json::Value. Strings and containers are moved out of the value, which
// is left in an unspecified state. Errors carry no position. A sequence that still has elements
// after its reader stopped fails with "invalid length N, expected fewer elements in array".
#pragma once
#include "json/deserializer.hpp"

namespace json {

class ValueDeserializer final : public Deserializer {
 public:
  explicit ValueDeserializer(Value& value) : value_(value) {}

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

 private:
  Status visit_array(Visitor& v);
  Status visit_object(Visitor& v);
  Value& value_;
};

}  // namespace json
