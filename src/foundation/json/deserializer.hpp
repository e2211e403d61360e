// The pull reader behind every typed JSON reading ("deserializer"), in the serde model.
//
// Two implementations:
//   json::TextDeserializer  (json/text_deserializer.hpp) streams over JSON text, reports positions;
//   json::ValueDeserializer (json/value_deserializer.hpp) reads a parsed json::Value, no positions.
// Record readers normally use the helpers of json/read.hpp instead of calling these directly.
//
// A Visitor receives what was found; each visit_* it does not override fails with
// "invalid type: {found}, expected {expecting()}". The deserialize_* calls say what the caller
// wants (like serde's hints): a text reader refuses other kinds before building them, and fixes
// the position of a visitor's error at its current index.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/error.hpp"
#include "json/value_fwd.hpp"

namespace json {

class Deserializer;
class SeqAccess;
class MapAccess;

// Reads one value from the deserializer it is given.
using ReadFn = std::function<Status(Deserializer&)>;

class Visitor {
public:
    virtual ~Visitor() = default;
    // The expected-description of the texts, e.g. "a string", "u8", "struct ProjectMetadata".
    virtual std::string expecting() const = 0;

    virtual Status visit_null();
    virtual Status visit_bool(bool v);
    virtual Status visit_u64(std::uint64_t v);
    virtual Status visit_i64(std::int64_t v);
    virtual Status visit_f64(double v);
    virtual Status visit_string(std::string&& v);
    // A string lent for the call only (a text reader's own buffer, so comparing needs no copy);
    // by default passed on to visit_string as a copy.
    virtual Status visit_str(std::string_view v);
    virtual Status visit_seq(SeqAccess& seq);
    virtual Status visit_map(MapAccess& map);
};

class SeqAccess {
public:
    virtual ~SeqAccess() = default;
    // Reads the next element with `read`; false when the sequence has no more elements.
    virtual Expected<bool> next_element(const ReadFn& read) = 0;
};

class MapAccess {
public:
    virtual ~MapAccess() = default;
    // The next key (text: duplicates are seen as they come), or nullopt after the last member.
    virtual Expected<std::optional<std::string>> next_key() = 0;
    // Reads the value of the key just returned.
    virtual Status next_value(const ReadFn& read) = 0;
    // Skips the value of the key just returned (text: still checked for syntax).
    virtual Status skip_value() = 0;
};

// One enum value: a string "Variant" or an object {"Variant": payload}.
class EnumAccess {
public:
    virtual ~EnumAccess() = default;
    // Reads the variant name and matches it exactly against `names`; an unknown name fails with
    // "unknown variant `x`, expected ...". Returns the index into `names`.
    virtual Expected<std::size_t> variant(std::span<const std::string_view> names) = 0;
    // The variant carries nothing: absent, or null in the object form ("expected unit").
    virtual Status unit_variant() = 0;
    // The variant carries one value, read by `read` ("invalid type: unit variant, expected newtype
    // variant" for the bare string form).
    virtual Status newtype_variant(const ReadFn& read) = 0;
};

class Deserializer {
public:
    virtual ~Deserializer() = default;

    virtual Status deserialize_any(Visitor& v) = 0;
    virtual Status deserialize_bool(Visitor& v) = 0;
    // Integers and floats; anything else is an invalid type for `v`.
    virtual Status deserialize_number(Visitor& v) = 0;
    virtual Status deserialize_string(Visitor& v) = 0;
    // A field or variant name: a string (a held value also passes a non-negative integer on, as a
    // variant index, to visit_u64).
    virtual Status deserialize_identifier(Visitor& v) { return deserialize_string(v); }
    // Null only ("unit").
    virtual Status deserialize_unit(Visitor& v) = 0;
    virtual Status deserialize_seq(Visitor& v) = 0;
    virtual Status deserialize_map(Visitor& v) = 0;
    // An object (fields by name) or an array (fields in declaration order).
    virtual Status deserialize_struct(Visitor& v) = 0;
    virtual Status deserialize_enum(const std::function<Status(EnumAccess&)>& visit) = 0;
    // Skips one value (text: checked for syntax, nothing built).
    virtual Status deserialize_ignored() = 0;
    // Consumes a null and answers true, or answers false and consumes nothing (optional values).
    virtual Expected<bool> take_null() = 0;
    // Reads one whole value as it stands (member order, integer/float kinds kept).
    virtual Status read_value(Value& out) = 0;
};

// A variant name read as an identifier ("variant identifier" expected) and matched exactly
// against `names`: "unknown variant `x`, expected …" otherwise. A variant index (held values
// only) must be below names.size(): "invalid value: integer `27`, expected variant index
// 0 <= i < 27". Returns the index into `names`.
Expected<std::size_t> read_variant_identifier(Deserializer& de, std::span<const std::string_view> names);

// A null ("unit" expected).
Status read_unit(Deserializer& de);

}  // namespace json
