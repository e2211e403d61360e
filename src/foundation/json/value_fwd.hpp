// The JSON value type by declaration only, for headers that pass values by reference.
#pragma once
#include <nlohmann/json_fwd.hpp>

namespace json {

using Value = nlohmann::ordered_json;

}  // namespace json
