/*
 * Feeds a JSON value already in memory to a Visitor, checking first that its kind suits the
 * request and otherwise failing with what was found against what was expected. Arrays and objects
 * are lent to the visitor through access objects, which keep a cursor and build a nested reader
 * over a child in place, passing the mode down. Once the visitor returns, the cursor shows whether
 * anything was left over, which is an error. Strings are moved out on the way, so a value is meant
 * to be read once.
 */
#include "json/value_deserializer.hpp"

#include <fmt/format.h>

#include "json/value.hpp"

namespace json {

namespace {

// The sign picks the call, not the storage: i64 7 arrives as visit_u64(7), just as u64 7 does, and
// only negatives such as -7 reach visit_i64. A visitor therefore need not handle a non-negative
// i64 from here.
Status visit_number(const Value& value, Visitor& v) {
    if (value.is_number_float()) return v.visit_f64(value.get<double>());
    if (value.is_number_unsigned()) return v.visit_u64(value.get<std::uint64_t>());
    std::int64_t i = value.get<std::int64_t>();
    if (i >= 0) return v.visit_u64(static_cast<std::uint64_t>(i));
    return v.visit_i64(i);
}

// Cursor over an array's elements. It refers to the array inside the value being read, so it must
// not outlive that value.
class ValueSeqAccess final : public SeqAccess {
public:
    ValueSeqAccess(Value::array_t& items, ValueDeserializer::Mode mode) : items_(items), mode_(mode) {}
    Expected<bool> next_element(const ReadFn& read) override {
        if (next_ >= items_.size()) return false;
        // The cursor moves before the read, so an element whose read fails still counts as taken.
        ValueDeserializer de(items_[next_++], mode_);
        if (auto s = read(de); !s) return fail(std::move(s.error()));
        return true;
    }
    std::size_t remaining() const { return items_.size() - next_; }
    std::size_t taken() const { return next_; }

private:
    Value::array_t& items_;
    ValueDeserializer::Mode mode_;
    std::size_t next_ = 0;
};

// Cursor over an object's members in stored order. next_key() advances and remembers the member in
// current_; next_value() reads that member, so it must follow a next_key() that returned a key.
class ValueMapAccess final : public MapAccess {
public:
    ValueMapAccess(Value::object_t& members, ValueDeserializer::Mode mode) : members_(members), mode_(mode) {}
    using Storage = Value::object_t::Container;
    Expected<std::optional<std::string>> next_key() override {
        if (next_ >= members_.size()) return std::optional<std::string>();
        current_ = next_++;
        return std::optional<std::string>(storage()[current_].first);
    }
    Status next_value(const ReadFn& read) override {
        ValueDeserializer de(storage()[current_].second, mode_);
        return read(de);
    }
    // Nothing to do: next_key() has already moved past the member.
    Status skip_value() override { return {}; }
    std::size_t remaining() const { return members_.size() - next_; }
    std::size_t taken() const { return next_; }

private:
    // The object's own operator[] looks up by key; its vector base gives access by position.
    Storage& storage() { return static_cast<Storage&>(members_); }
    Value::object_t& members_;
    ValueDeserializer::Mode mode_;
    std::size_t next_ = 0;
    std::size_t current_ = 0;
};

// Holds an enum's variant name and, for the object form, a pointer to the payload that stays owned
// by the value being read. A null payload_ means the enum was a bare string.
class ValueEnumAccess final : public EnumAccess {
public:
    ValueEnumAccess(std::string variant, Value* payload, ValueDeserializer::Mode mode)
        : variant_(std::move(variant)), payload_(payload), mode_(mode) {}

    Expected<std::size_t> variant(std::span<const std::string_view> names) override {
        // The name is wrapped in a Value so that the common identifier reader can match it against
        // names. It is moved out of variant_, so this works once per access object.
        Value name(std::move(variant_));
        ValueDeserializer de(name, mode_);
        return read_variant_identifier(de, names);
    }
    Status unit_variant() override {
        if (payload_ == nullptr) return {};
        ValueDeserializer de(*payload_, mode_);
        return read_unit(de);
    }
    Status newtype_variant(const ReadFn& read) override {
        // A bare string such as "A" carries no content to read, so what was found is reported as a
        // unit variant.
        if (payload_ == nullptr) return fail(invalid_type(Unexpected::unit_variant(), "newtype variant"));
        ValueDeserializer de(*payload_, mode_);
        return read(de);
    }

private:
    std::string variant_;
    Value* payload_;
    ValueDeserializer::Mode mode_;
};

}  // namespace

// The visitor's own error wins; leftovers are checked only after it succeeds. With three elements
// of which two were read, Parsed reports length 3 and "fewer elements in array", while Held
// reports length 3 and "2 elements in sequence".
Status ValueDeserializer::visit_array(Visitor& v) {
    auto& items = value_.get_ref<Value::array_t&>();
    std::size_t length = items.size();
    ValueSeqAccess seq(items, mode_);
    if (auto s = v.visit_seq(seq); !s) return s;
    if (seq.remaining() == 0) return {};
    if (mode_ == Mode::Parsed) return fail(invalid_length(length, "fewer elements in array"));
    return fail(
        invalid_length(length, fmt::format("{} element{} in sequence", seq.taken(), seq.taken() == 1 ? "" : "s")));
}

// Works as visit_array does, but counts the keys handed out: a member whose key was taken and
// whose value was never read is not a leftover.
Status ValueDeserializer::visit_object(Visitor& v) {
    auto& members = value_.get_ref<Value::object_t&>();
    std::size_t length = members.size();
    ValueMapAccess map(members, mode_);
    if (auto s = v.visit_map(map); !s) return s;
    if (map.remaining() == 0) return {};
    if (mode_ == Mode::Parsed) return fail(invalid_length(length, "fewer elements in map"));
    return fail(invalid_length(length, fmt::format("{} element{} in map", map.taken(), map.taken() == 1 ? "" : "s")));
}

Status ValueDeserializer::deserialize_any(Visitor& v) {
    switch (value_.type()) {
        case Value::value_t::null: return v.visit_null();
        case Value::value_t::boolean: return v.visit_bool(value_.get<bool>());
        case Value::value_t::string: return v.visit_string(std::move(value_.get_ref<std::string&>()));
        case Value::value_t::array: return visit_array(v);
        case Value::value_t::object: return visit_object(v);
        // All three number kinds land here; what remains, such as binary, has no visitor call.
        default:
            if (value_.is_number()) return visit_number(value_, v);
            return fail(invalid_type(describe(value_), v.expecting()));
    }
}

Status ValueDeserializer::deserialize_bool(Visitor& v) {
    if (value_.is_boolean()) return v.visit_bool(value_.get<bool>());
    return fail(invalid_type(describe(value_), v.expecting()));
}

Status ValueDeserializer::deserialize_number(Visitor& v) {
    if (value_.is_number()) return visit_number(value_, v);
    return fail(invalid_type(describe(value_), v.expecting()));
}

Status ValueDeserializer::deserialize_string(Visitor& v) {
    // The kind is tested before the move, so on a mismatch the value is still whole for
    // describe().
    if (value_.is_string()) return v.visit_string(std::move(value_.get_ref<std::string&>()));
    return fail(invalid_type(describe(value_), v.expecting()));
}

Status ValueDeserializer::deserialize_identifier(Visitor& v) {
    if (value_.is_string()) return v.visit_string(std::move(value_.get_ref<std::string&>()));
    if (mode_ == Mode::Held && value_.is_number_unsigned()) return v.visit_u64(value_.get<std::uint64_t>());
    // Reached only for signed storage, as the line above took the unsigned. A held 2 gives
    // visit_u64(2) however it is stored; -1 falls through to the type error, as does any number in
    // Parsed mode.
    if (mode_ == Mode::Held && value_.is_number_integer() && value_.get<std::int64_t>() >= 0)
        return v.visit_u64(static_cast<std::uint64_t>(value_.get<std::int64_t>()));
    return fail(invalid_type(describe(value_), v.expecting()));
}

Status ValueDeserializer::deserialize_unit(Visitor& v) {
    if (value_.is_null()) return v.visit_null();
    if (mode_ == Mode::Held && value_.is_object() && value_.empty()) return v.visit_null();
    return fail(invalid_type(describe(value_), v.expecting()));
}

Status ValueDeserializer::deserialize_seq(Visitor& v) {
    if (value_.is_array()) return visit_array(v);
    return fail(invalid_type(describe(value_), v.expecting()));
}

Status ValueDeserializer::deserialize_map(Visitor& v) {
    if (value_.is_object()) return visit_object(v);
    return fail(invalid_type(describe(value_), v.expecting()));
}

// Takes both forms: an array reaches visit_seq, where fields can only be told apart by position,
// and an object reaches visit_map with its keys.
Status ValueDeserializer::deserialize_struct(Visitor& v) {
    if (value_.is_array()) return visit_array(v);
    if (value_.is_object()) return visit_object(v);
    return fail(invalid_type(describe(value_), v.expecting()));
}

Status ValueDeserializer::deserialize_enum(const std::function<Status(EnumAccess&)>& visit) {
    if (value_.is_object()) {
        auto& members = value_.get_ref<Value::object_t&>();
        // {"A": 1} gives variant A with payload 1. An empty object names no variant and two
        // members would be ambiguous, so both fail.
        if (members.size() != 1) return fail(invalid_value(Unexpected::map(), "map with a single key"));
        auto& entry = static_cast<Value::object_t::Container&>(members).front();
        ValueEnumAccess access(entry.first, &entry.second, mode_);
        return visit(access);
    }
    if (value_.is_string()) {
        ValueEnumAccess access(std::move(value_.get_ref<std::string&>()), nullptr, mode_);
        return visit(access);
    }
    return fail(invalid_type(describe(value_), "string or map"));
}

Status ValueDeserializer::deserialize_ignored() { return {}; }

// Only looks: a value that is not null stays untouched and can still be read afterwards.
Expected<bool> ValueDeserializer::take_null() { return value_.is_null(); }

// Takes the whole tree of whatever kind without copying it.
Status ValueDeserializer::read_value(Value& out) {
    out = std::move(value_);
    return {};
}

}  // namespace json
