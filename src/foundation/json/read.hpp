// Typed reading helpers for records (serde conventions, exact texts).
//
// Entry points (the error text has " at line L column C" when reading text, nothing from a value):
//   json::from_text<T>(text)     -> Result<T>   one value, only white space after it
//   json::from_value<T>(value)   -> Result<T>
//   json::read_text(text, fn)    -> Result<void> with an explicit reader fn(Deserializer&) -> Status
//   json::read_value(value, fn)  -> Result<void>
// Readers, all `Status read(Deserializer&, T&)`:
//   std::string ("a string"), bool ("a boolean"), uint8_t/uint16_t/uint32_t/uint64_t and
//   int8_t/int16_t/int32_t/int64_t ("u8" ... "i64"; out of range: "invalid value: integer `300`,
//   expected u8"; a float: "invalid type: floating point `2.0`, expected u8"), double ("f64",
//   integers accepted), float ("f32"), json::Value (any value, kinds and member order kept),
//   std::optional<T> (null -> nullopt), std::vector<T> ("a sequence"),
//   std::map / std::unordered_map<std::string, T> ("a map"; a later duplicate key wins),
//   and any type with an ADL-found `json::Status json_read(json::Deserializer&, T&)`.
// Records:
//   Status json_read(Deserializer& de, ProjectMetadata& m) {
//     return json::read_struct(de, "ProjectMetadata", {json::field("id", m.id), ...});
//   }
//   Object form: keys matched exactly, unknown keys skipped (syntax still checked), a repeated
//   key -> "duplicate field `x`", after the object the first absent field in declaration order ->
//   "missing field `x`" (std::optional fields read as nullopt when absent; field_or / field_default
//   fill a default). Array form: fields in declaration order; short -> "invalid length N,
//   expected struct X with M elements" (a defaulted field may be missing); long -> "invalid
//   length N, expected fewer elements in array" from a value, "trailing characters" from text.
// Enums:
//   read_unit_variant(de, names)  -> index: "Name" or {"Name": null}; "unknown variant `x`, expected …"
//   read_adjacently_tagged(de, shape): {"type": kind, "data": payload} in either order, or
//   [kind, payload]; payload met before the tag is buffered as a Value and read from it in
//   held mode (the buffered-value texts: "invalid length 3, expected 2 elements in sequence").
//   read_variant_identifier / read_unit (json/deserializer.hpp) for hand-built enum readers.
#pragma once
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/deserializer.hpp"
#include "json/text_deserializer.hpp"
#include "json/value.hpp"
#include "json/value_deserializer.hpp"
#include "util/result.hpp"

namespace json {

Status read(Deserializer& de, std::string& out);
Status read(Deserializer& de, bool& out);
Status read(Deserializer& de, std::uint8_t& out);
Status read(Deserializer& de, std::uint16_t& out);
Status read(Deserializer& de, std::uint32_t& out);
Status read(Deserializer& de, std::uint64_t& out);
Status read(Deserializer& de, std::int8_t& out);
Status read(Deserializer& de, std::int16_t& out);
Status read(Deserializer& de, std::int32_t& out);
Status read(Deserializer& de, std::int64_t& out);
Status read(Deserializer& de, double& out);
Status read(Deserializer& de, float& out);
Status read(Deserializer& de, Value& out);

template <class T>
concept HasJsonRead = requires(Deserializer& de, T& t) {
    { json_read(de, t) } -> std::same_as<Status>;
};

template <HasJsonRead T>
Status read(Deserializer& de, T& out) {
    return json_read(de, out);
}

template <class T>
Status read(Deserializer& de, std::optional<T>& out);
template <class T>
Status read(Deserializer& de, std::vector<T>& out);
template <class T>
Status read(Deserializer& de, std::map<std::string, T>& out);
template <class T>
Status read(Deserializer& de, std::unordered_map<std::string, T>& out);

// Reads a sequence element by element with `element` ("a sequence" expected).
Status read_seq(Deserializer& de, const ReadFn& element);
// Reads a map member by member: `member(key, de)` reads the value ("a map" expected).
Status read_map(Deserializer& de, const std::function<Status(std::string&&, Deserializer&)>& member);

template <class T>
Status read(Deserializer& de, std::optional<T>& out) {
    auto null = de.take_null();
    if (!null) return fail(std::move(null.error()));
    if (*null) {
        out.reset();
        return {};
    }
    T value{};
    if (auto s = read(de, value); !s) return s;
    out = std::move(value);
    return {};
}

template <class T>
Status read(Deserializer& de, std::vector<T>& out) {
    out.clear();
    return read_seq(de, [&out](Deserializer& d) -> Status {
        T item{};
        if (auto s = read(d, item); !s) return s;
        out.push_back(std::move(item));
        return {};
    });
}

template <class T>
Status read(Deserializer& de, std::map<std::string, T>& out) {
    out.clear();
    return read_map(de, [&out](std::string&& key, Deserializer& d) -> Status {
        T item{};
        if (auto s = read(d, item); !s) return s;
        out.insert_or_assign(std::move(key), std::move(item));
        return {};
    });
}

template <class T>
Status read(Deserializer& de, std::unordered_map<std::string, T>& out) {
    out.clear();
    return read_map(de, [&out](std::string&& key, Deserializer& d) -> Status {
        T item{};
        if (auto s = read(d, item); !s) return s;
        out.insert_or_assign(std::move(key), std::move(item));
        return {};
    });
}

// ---- records -------------------------------------------------------------------------------

struct Field {
    enum class Absent {
        Required,  // "missing field `x`"; in the array form a missing element is a short array
        None,      // object form: left as it is (nullopt); array form: as Required
        Default,   // both forms: `fill` is called
    };
    std::string_view name;
    ReadFn read;
    Absent absent = Absent::Required;
    std::function<void()> fill;
};

template <class T>
Field field(std::string_view name, T& target) {
    return Field{name, [&target](Deserializer& de) { return json::read(de, target); }, Field::Absent::Required, {}};
}

template <class T>
Field field(std::string_view name, std::optional<T>& target) {
    target.reset();
    return Field{name, [&target](Deserializer& de) { return json::read(de, target); }, Field::Absent::None, {}};
}

// A field that takes `fallback` when absent.
template <class T, class U>
Field field_or(std::string_view name, T& target, U fallback) {
    return Field{name, [&target](Deserializer& de) { return json::read(de, target); }, Field::Absent::Default,
                 [&target, fallback = T(std::move(fallback))]() { target = fallback; }};
}

// A field that takes T{} when absent.
template <class T>
Field field_default(std::string_view name, T& target) {
    return field_or(name, target, T{});
}

// A record read by field name (object) or in declaration order (array); `name` gives
// "struct {name}" in the texts.
Status read_struct(Deserializer& de, std::string_view name, std::span<const Field> fields);
inline Status read_struct(Deserializer& de, std::string_view name, std::initializer_list<Field> fields) {
    return read_struct(de, name, std::span<const Field>(fields.begin(), fields.size()));
}

// The same with the whole expected-description given ("struct variant VrtIrNode::Heading"); with
// `allow_array` false only the object form is taken (an array: "invalid type: sequence, expected …").
Status read_fields(Deserializer& de, std::string_view expecting, std::span<const Field> fields, bool allow_array);
inline Status read_fields(Deserializer& de, std::string_view expecting, std::initializer_list<Field> fields,
                          bool allow_array) {
    return read_fields(de, expecting, std::span<const Field>(fields.begin(), fields.size()), allow_array);
}

// ---- enums ---------------------------------------------------------------------------------

// A unit-only enum: the string "Name" or {"Name": null}. Returns the index into `names`.
Expected<std::size_t> read_unit_variant(Deserializer& de, std::span<const std::string_view> names);

struct AdjacentlyTagged {
    std::string_view enum_name;  // "adjacently tagged enum {enum_name}"
    std::string_view tag = "type";
    std::string_view content = "data";
    std::span<const std::string_view> variants;
    // Variants that may come without content.
    std::function<bool(std::size_t)> is_unit = [](std::size_t) { return false; };
    // Reads the content of the variant.
    std::function<Status(std::size_t, Deserializer&)> read_content;
    // Reads a content met before the tag (buffered); empty: read_content over a held-mode
    // ValueDeserializer (see json/value_deserializer.hpp).
    std::function<Status(std::size_t, Value&&)> read_held;
};

Status read_adjacently_tagged(Deserializer& de, const AdjacentlyTagged& shape);

// ---- entry points --------------------------------------------------------------------------

Result<void> read_text(std::string_view text, const ReadFn& read);
Result<void> read_value(Value& value, const ReadFn& read);

template <class T>
Result<T> from_text(std::string_view text) {
    T out{};
    if (auto r = read_text(text, [&out](Deserializer& de) { return json::read(de, out); }); !r)
        return std::unexpected(std::move(r.error()));
    return out;
}

template <class T>
Result<T> from_value(Value value) {
    T out{};
    if (auto r = read_value(value, [&out](Deserializer& de) { return json::read(de, out); }); !r)
        return std::unexpected(std::move(r.error()));
    return out;
}

}  // namespace json
