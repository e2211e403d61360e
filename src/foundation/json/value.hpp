// The JSON value model of the system.
//
//   json::Value = nlohmann::ordered_json: objects keep member order; integers are kept as
//   number_unsigned (u64) / number_integer (i64) apart from number_float (f64).
//   json::equal(a, b): JSON equality where objects compare regardless of member order and an
//   integer never equals a float (1 != 1.0), while u64 5 == i64 5.
//   json::describe(v): the found-value description of the typed-reading texts.
#pragma once
#include <nlohmann/json.hpp>

#include "json/error.hpp"

namespace json {

using Value = nlohmann::ordered_json;

bool equal(const Value& a, const Value& b);

Unexpected describe(const Value& v);

}  // namespace json
