// The coded application error: a fixed, numbered vocabulary of error classes
// that the web UI looks up once (get_error_codes) and shows in dialogs.
// Command failures elsewhere travel as plain texts (Result<T>).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "json/deserializer.hpp"
#include "json/value_fwd.hpp"
#include "util/result.hpp"

namespace errors {

// Grouped by thousands: 1xxx project, 2xxx file system, 9xxx internal.
enum class ErrorCode : std::uint16_t {
    ProjectNotFound = 1001,
    ProjectAlreadyExists = 1002,
    InvalidProjectFormat = 1003,
    ProjectLocked = 1004,
    FileNotFound = 2001,
    PermissionDenied = 2002,
    DiskFull = 2003,
    IoError = 2004,
    InternalError = 9001,
    UnknownError = 9999,
};

// "ProjectNotFound": the JSON form.
std::string_view name(ErrorCode code);
// "E1001".
std::string label(ErrorCode code);
constexpr std::uint16_t number(ErrorCode code) { return static_cast<std::uint16_t>(code); }

// A member name as a JSON string, or an object with that single key and a null
// value; labels, numbers and other letter cases are rejected.
Result<ErrorCode> read_error_code(const json::Value& value);
json::Status json_read(json::Deserializer& de, ErrorCode& out);

// One row of the listing: {"code": 1001, "label": "E1001", "tag": "ProjectNotFound"}.
json::Value error_code_info(ErrorCode code);
// The reply of get_error_codes: every row in member order, built fresh.
json::Value error_code_list();

struct AppError {
    ErrorCode code = ErrorCode::UnknownError;
    std::string message;

    // "[E1004] message".
    std::string display() const;
    // AppError { code: ProjectLocked, message: "it \"is\" locked" }
    std::string debug() const;

    // What the native error dialog shows: "Error [E1004]" and
    // message + "\n\n(Code: E1004)".
    std::string dialog_title() const;
    std::string dialog_text() const;
};

}  // namespace errors

template <>
struct fmt::formatter<errors::AppError> : fmt::formatter<std::string_view> {
    template <class FormatContext>
    auto format(const errors::AppError& error, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(error.display(), ctx);
    }
};
