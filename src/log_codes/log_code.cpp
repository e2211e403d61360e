/*
 * Converts log codes to and from their names through two parallel arrays, kCodes and kNames,
 * expanded from the same macro list so that an index found in one fits the other. json_read uses
 * that index too, and assigns out only on success.
 */
#include "log_codes/log_code.hpp"

#include <algorithm>

#include "json/read.hpp"
#include "json/value.hpp"

namespace log_codes {

namespace {

constexpr std::array kCodes{
#define OSTREL_LOG_CODE_ENTRY(name, number) LogCode::name,
    OSTREL_LOG_CODES(OSTREL_LOG_CODE_ENTRY)
#undef OSTREL_LOG_CODE_ENTRY
};

constexpr std::array<std::string_view, kCodes.size()> kNames{
#define OSTREL_LOG_CODE_NAME(name, number) #name,
    OSTREL_LOG_CODES(OSTREL_LOG_CODE_NAME)
#undef OSTREL_LOG_CODE_NAME
};

static_assert(kCodes.size() == 105);

}  // namespace

std::span<const LogCode> all_log_codes() { return kCodes; }

std::string_view name(LogCode code) {
    // Binary search needs OSTREL_LOG_CODES in ascending enumerator order. lower_bound may stop at
    // a larger neighbour, so an unlisted value is caught by the comparison below and named
    // "Unknown".
    auto it = std::lower_bound(kCodes.begin(), kCodes.end(), code);
    if (it == kCodes.end() || *it != code) return "Unknown";
    return kNames[static_cast<std::size_t>(it - kCodes.begin())];
}

std::optional<LogCode> from_name(std::string_view name) {
    auto it = std::find(kNames.begin(), kNames.end(), name);
    if (it == kNames.end()) return std::nullopt;
    return kCodes[static_cast<std::size_t>(it - kNames.begin())];
}

json::Status json_read(json::Deserializer& de, LogCode& out) {
    auto index = json::read_unit_variant(de, kNames);
    if (!index) return json::fail(std::move(index.error()));
    out = kCodes[*index];
    return {};
}

Result<std::optional<LogCode>> read_optional_log_code(const json::Value& value) {
    return json::from_value<std::optional<LogCode>>(value);
}

}  // namespace log_codes
