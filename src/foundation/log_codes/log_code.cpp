/*
 * Maps log codes to their names and back through two parallel arrays, CODES and NAMES. Both are
 * expanded from the same macro list, so an index found in one is valid in the other, and text,
 * JSON and number forms cannot drift apart.
 */
#include "log_codes/log_code.hpp"

#include <algorithm>

#include "json/read.hpp"
#include "json/value.hpp"

namespace log_codes {

namespace {

constexpr std::array CODES{
#define OSTREL_LOG_CODE_ENTRY(name, number) LogCode::name,
    OSTREL_LOG_CODES(OSTREL_LOG_CODE_ENTRY)
#undef OSTREL_LOG_CODE_ENTRY
};

constexpr std::array<std::string_view, CODES.size()> NAMES{
#define OSTREL_LOG_CODE_NAME(name, number) #name,
    OSTREL_LOG_CODES(OSTREL_LOG_CODE_NAME)
#undef OSTREL_LOG_CODE_NAME
};

static_assert(CODES.size() == 105);

}  // namespace

std::span<const LogCode> all_log_codes() { return CODES; }

std::string_view name(LogCode code) {
    // The binary search relies on the list being in ascending order of value. It stops at the
    // first code not below the wanted one, so a number between two members needs the equality test
    // to come out as "Unknown".
    auto it = std::lower_bound(CODES.begin(), CODES.end(), code);
    if (it == CODES.end() || *it != code) return "Unknown";
    return NAMES[static_cast<std::size_t>(it - CODES.begin())];
}

std::optional<LogCode> from_name(std::string_view name) {
    auto it = std::find(NAMES.begin(), NAMES.end(), name);
    if (it == NAMES.end()) return std::nullopt;
    return CODES[static_cast<std::size_t>(it - NAMES.begin())];
}

json::Status json_read(json::Deserializer& de, LogCode& out) {
    auto index = json::read_unit_variant(de, NAMES);
    if (!index) return json::fail(std::move(index.error()));
    out = CODES[*index];
    return {};
}

Result<std::optional<LogCode>> read_optional_log_code(const json::Value& value) {
    return json::from_value<std::optional<LogCode>>(value);
}

}  // namespace log_codes
