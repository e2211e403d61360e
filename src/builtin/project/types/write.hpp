#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace builtin::project::types {

// Record files: two-space indent, ": " after keys, non-ASCII unescaped, no final line feed.
std::string write_pretty(const nlohmann::ordered_json& value);
// Replies to the UI: no white space outside strings.
std::string write_compact(const nlohmann::ordered_json& value);

}  // namespace builtin::project::types
