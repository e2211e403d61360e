// Numbered log events shared by the backend and the web UI.
//
// A code's display and JSON form is its member name ("AppSystemStatus"); its
// number (133) is what the log lines show. Numbers are never accepted in place
// of names when reading.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "json/deserializer.hpp"
#include "json/value_fwd.hpp"
#include "log_codes/log_code_list.hpp"
#include "util/result.hpp"

namespace log_codes {

enum class LogCode : std::uint16_t {
#define OSTREL_LOG_CODE_MEMBER(name, number) name = number,
    OSTREL_LOG_CODES(OSTREL_LOG_CODE_MEMBER)
#undef OSTREL_LOG_CODE_MEMBER
};

// Every member in declaration (= ascending value) order.
std::span<const LogCode> all_log_codes();

// The member name, e.g. "UiBinderLoadFailed" for 601.
std::string_view name(LogCode code);

// The numeric value, widened as the log manager takes it.
constexpr std::uint32_t value(LogCode code) { return static_cast<std::uint16_t>(code); }

// The member of exactly that name (case-sensitive).
std::optional<LogCode> from_name(std::string_view name);

// Typed JSON reading: the member name as a string, or an object with that
// single key and a null value; numbers and other letter cases fail with the
// JSON reader's texts. std::optional<LogCode> reads null as no code.
json::Status json_read(json::Deserializer& de, LogCode& out);

// The same from a JSON value, null giving no code.
Result<std::optional<LogCode>> read_optional_log_code(const json::Value& value);

}  // namespace log_codes

// Display form: the member name; width and alignment work as for any text.
template <>
struct fmt::formatter<log_codes::LogCode> : fmt::formatter<std::string_view> {
    template <class FormatContext>
    auto format(log_codes::LogCode code, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(log_codes::name(code), ctx);
    }
};
