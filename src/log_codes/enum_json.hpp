#pragma once
// Reading a field-less enumeration member from a JSON value, with the JSON
// reader's error texts. Shared by the log codes, the log levels and the
// application error codes, which the web UI names the same way.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "errors/result.hpp"

namespace log_codes::enum_json {

// How the reader names a JSON value in "invalid type" errors:
// integer `601`, floating point `1.5`, boolean `true`, string "x", null, sequence, map.
std::string describe(const nlohmann::ordered_json& value);

// "`A`", "`A` or `B`", "one of `A`, `B`, `C`".
std::string expected_one_of(std::span<const std::string_view> names);

// The member name given by `value`: a string, or an object with exactly one
// key whose value is null. `names` only feeds the "unknown variant" error; the
// caller maps the accepted name to its member.
Result<std::string> read_member_name(const nlohmann::ordered_json& value,
                                     std::span<const std::string_view> names);

}  // namespace log_codes::enum_json
