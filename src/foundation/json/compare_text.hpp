// Comparing stored JSON text with a value without building the text's value first.
//
//   json::member_equals(text, "content", value)
//     true when `text` is one JSON object (only white space after it) whose member "content"
//     equals `value` by json::equal's rules (member order aside, 1 != 1.0). It reads the text
//     once, builds nothing, and stops at the first difference. A text that is not such an object,
//     is not valid JSON or names a key twice in one object answers false.
#pragma once
#include <string_view>

#include "json/value_fwd.hpp"

namespace json {

bool member_equals(std::string_view text, std::string_view key, const Value& expected);

}  // namespace json
