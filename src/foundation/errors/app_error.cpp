/*
 * Gives error codes their names, labels and JSON forms, and builds the texts of AppError. Names
 * and codes are matched by array position, both when a code is named and when a name read from
 * JSON is turned back into a code. The listing is built row by row from the same code array.
 */
#include "errors/app_error.hpp"

#include <array>

#include "json/read.hpp"
#include "json/value.hpp"

namespace errors {

namespace {

constexpr std::array CODES{
    ErrorCode::ProjectNotFound,
    ErrorCode::ProjectAlreadyExists,
    ErrorCode::InvalidProjectFormat,
    ErrorCode::ProjectLocked,
    ErrorCode::FileNotFound,
    ErrorCode::PermissionDenied,
    ErrorCode::DiskFull,
    ErrorCode::IoError,
    ErrorCode::InternalError,
    ErrorCode::UnknownError,
};

// Must follow the order of CODES, since a shared index is the only link between them: index 3 is
// ProjectLocked in both.
constexpr std::array<std::string_view, CODES.size()> NAMES{
    "ProjectNotFound",
    "ProjectAlreadyExists",
    "InvalidProjectFormat",
    "ProjectLocked",
    "FileNotFound",
    "PermissionDenied",
    "DiskFull",
    "IoError",
    "InternalError",
    "UnknownError",
};

}  // namespace

std::string_view name(ErrorCode code) {
    for (std::size_t i = 0; i < CODES.size(); ++i) {
        if (CODES[i] == code) return NAMES[i];
    }
    return "UnknownError";
}

// Pads to at least four digits; a four-digit number such as 2003 simply becomes E2003.
std::string label(ErrorCode code) { return fmt::format("E{:04}", number(code)); }

json::Status json_read(json::Deserializer& de, ErrorCode& out) {
    auto index = json::read_unit_variant(de, NAMES);
    // On failure this returns before the assignment, so out keeps its earlier value.
    if (!index) return json::fail(std::move(index.error()));
    // The index was matched against NAMES, which has as many entries as CODES, so it is in range
    // here.
    out = CODES[*index];
    return {};
}

Result<ErrorCode> read_error_code(const json::Value& value) { return json::from_value<ErrorCode>(value); }

json::Value error_code_info(ErrorCode code) {
    json::Value row = json::Value::object();
    row["code"] = number(code);
    row["label"] = label(code);
    row["tag"] = std::string(name(code));
    return row;
}

json::Value error_code_list() {
    json::Value rows = json::Value::array();
    for (const auto code : CODES) rows.push_back(error_code_info(code));
    return rows;
}

std::string AppError::display() const { return fmt::format("[{}] {}", label(code), message); }

std::string AppError::debug() const {
    return fmt::format("AppError {{ code: {}, message: {} }}", name(code), json::debug_quoted(message));
}

std::string AppError::dialog_title() const { return fmt::format("Error [{}]", label(code)); }

std::string AppError::dialog_text() const { return fmt::format("{}\n\n(Code: {})", message, label(code)); }

}  // namespace errors
