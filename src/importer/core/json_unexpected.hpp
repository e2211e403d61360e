// How typed reading describes an offending JSON value in its error texts
// ("integer `5`", "string \"abc\"", "floating point `2.0`", "map" ...).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace importer::core {

std::string describe_unexpected(const nlohmann::ordered_json& value);

// The shortest decimal form that reads back to the same double, written the
// way typed-reading errors show it: "2.0", "0.5", "1e20", "1.5e-7".
std::string shortest_float_text(double value);

}  // namespace importer::core
