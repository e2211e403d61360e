/*
 * Compares two JSON values recursively, with numbers matched by value across signed and unsigned
 * storage, and turns a value into the found-value part of typed-reading errors.
 */
#include "json/value.hpp"

namespace json {

namespace {

// Integer or float, compared as serde_json compares its numbers.
bool equal_numbers(const Value& a, const Value& b) {
    if (a.is_number_float() || b.is_number_float()) {
        return a.is_number_float() && b.is_number_float() && a.get<double>() == b.get<double>();
    }
    // is_number_integer() is true for unsigned storage too, hence the second test. Comparing signs
    // first keeps i64 -1 from matching u64 18446744073709551615, which has the same bits once
    // cast; non-negative pairs then compare as u64, which holds both ranges.
    bool a_neg = a.is_number_integer() && !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
    bool b_neg = b.is_number_integer() && !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
    if (a_neg != b_neg) return false;
    if (a_neg) return a.get<std::int64_t>() == b.get<std::int64_t>();
    return a.get<std::uint64_t>() == b.get<std::uint64_t>();
}

}  // namespace

bool equal(const Value& a, const Value& b) {
    // Must precede the type test, since u64 5 and i64 5 have different type tags.
    if (a.is_number() && b.is_number()) return equal_numbers(a, b);
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Value::value_t::array: {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!equal(a[i], b[i])) return false;
            return true;
        }
        case Value::value_t::object: {
            if (a.size() != b.size()) return false;
            // Keys are unique within an object, so with equal sizes, finding each key of a in b is
            // enough; no second pass from b is needed.
            for (const auto& [key, item] : a.items()) {
                auto it = b.find(key);
                if (it == b.end() || !equal(item, *it)) return false;
            }
            return true;
        }
        default: return a == b;
    }
}

Unexpected describe(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null: return Unexpected::null();
        case Value::value_t::boolean: return Unexpected::boolean(v.get<bool>());
        case Value::value_t::number_unsigned: return Unexpected::unsigned_integer(v.get<std::uint64_t>());
        case Value::value_t::number_integer: return Unexpected::signed_integer(v.get<std::int64_t>());
        case Value::value_t::number_float: return Unexpected::floating(v.get<double>());
        case Value::value_t::string: return Unexpected::string(v.get_ref<const std::string&>());
        case Value::value_t::array: return Unexpected::sequence();
        case Value::value_t::object: return Unexpected::map();
        default: return Unexpected::other("byte array");
    }
}

}  // namespace json
