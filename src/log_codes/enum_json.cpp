/*
 * Accepts an enumeration member written as a string or as a single-key object with a null value,
 * and words the refusals. read_member_name returns the checked name or an error, drawing on
 * describe for the offending value and on expected_one_of for the permitted names.
 */
#include "log_codes/enum_json.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace log_codes::enum_json {

namespace {

// A JSON string literal as the reader quotes it in messages.
std::string quoted(const std::string& text) { return nlohmann::ordered_json(text).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace); }

}  // namespace

std::string describe(const nlohmann::ordered_json& value) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::null: return "null";
        case nlohmann::ordered_json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case nlohmann::ordered_json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case nlohmann::ordered_json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        // Goes through dump so that a whole number keeps its fraction: 2.0 reads `2.0`, not like
        // an integer.
        case nlohmann::ordered_json::value_t::number_float: return fmt::format("floating point `{}`", nlohmann::ordered_json(value).dump());
        // quoted replaces invalid UTF-8 instead of letting dump throw, so malformed input still
        // yields an error text.
        case nlohmann::ordered_json::value_t::string: return "string " + quoted(value.get<std::string>());
        case nlohmann::ordered_json::value_t::array: return "sequence";
        case nlohmann::ordered_json::value_t::object: return "map";
        default: return "value";
    }
}

std::string expected_one_of(std::span<const std::string_view> names) {
    if (names.empty()) return "there are no variants";
    if (names.size() == 1) return fmt::format("`{}`", names[0]);
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

// Both "A" and {"A": null} give A. The key is checked before its value, so {"X": 1} with an
// unlisted X reports the unknown variant, not the integer.
Result<std::string> read_member_name(const nlohmann::ordered_json& value,
                                     std::span<const std::string_view> names) {
    std::string name;
    if (value.is_string()) {
        name = value.get<std::string>();
    } else if (value.is_object()) {
        // An empty object fails here too, which keeps begin() below valid to dereference.
        if (value.size() != 1) return err("invalid value: map, expected map with a single key");
        auto entry = value.begin();
        name = entry.key();
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            return err(fmt::format("unknown variant `{}`, expected {}", name, expected_one_of(names)));
        }
        if (!entry.value().is_null()) {
            return err(fmt::format("invalid type: {}, expected unit", describe(entry.value())));
        }
        return name;
    } else {
        return err(fmt::format("invalid type: {}, expected string or map", describe(value)));
    }
    // Only the string form arrives here; the object branch has returned already.
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        return err(fmt::format("unknown variant `{}`, expected {}", name, expected_one_of(names)));
    }
    return name;
}

}  // namespace log_codes::enum_json
