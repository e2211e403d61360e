// Parsing JSON text into a json::Value.
//
//   json::parse(text)          -> Result<Value>: the error text already carries " at line L column C".
//   json::parse_detailed(text) -> Expected<Value>: the same with the position kept apart.
// Exactly one value with only white space around it; member order kept; integers (u64 / i64)
// and floats kept apart (an integer beyond i64/u64 is read as a float, "-0" as the float -0.0);
// a repeated key keeps its first position and takes the later value; 128 or more nested
// arrays/objects fail with "recursion limit exceeded".
#pragma once
#include <string_view>

#include "json/value.hpp"
#include "util/result.hpp"

namespace json {

Result<Value> parse(std::string_view text);
Expected<Value> parse_detailed(std::string_view text);

}  // namespace json
