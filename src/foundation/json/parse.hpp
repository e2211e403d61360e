// Parsing JSON text into a json::Value.
//
//   json::parse(text)          -> Result<Value>: the error text already carries " at line L column C".
//   json::parse_detailed(text) -> Expected<Value>: the same with the position kept apart.
// Exactly one value with only white space around it; member order kept; integers (u64 / i64)
// and floats kept apart (an integer beyond i64/u64 is read as a float, "-0" as the float -0.0);
// a key repeated in one object fails with "duplicate field `k`" at the repeated key; 128 or more
// nested arrays/objects fail with "recursion limit exceeded".
// Messages, replies and the application's own files are read with it. Project files read as
// plain values go through json::from_text<json::Value> (json/read.hpp): like every typed reader
// of a map or a value, it takes the later of a repeated key, and records refuse theirs.
#pragma once
#include <string_view>

#include "json/error.hpp"
#include "json/value_fwd.hpp"
#include "util/result.hpp"

namespace json {

Result<Value> parse(std::string_view text);
Expected<Value> parse_detailed(std::string_view text);

}  // namespace json
