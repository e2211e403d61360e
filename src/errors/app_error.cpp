/*
 * Maps error codes to names, labels, JSON rows and dialog texts. Two parallel arrays tie a code to
 * its name by position, and name lookup in either direction and the JSON listing rest on them.
 * Labels come from the number instead, so the display and dialog texts need no table, while the
 * debug text uses the name.
 */
#include "errors/app_error.hpp"

#include <array>

#include "log_codes/enum_json.hpp"

namespace errors {

namespace {

constexpr std::array kCodes{
    ErrorCode::ProjectNotFound, ErrorCode::ProjectAlreadyExists, ErrorCode::InvalidProjectFormat,
    ErrorCode::ProjectLocked,   ErrorCode::FileNotFound,         ErrorCode::PermissionDenied,
    ErrorCode::DiskFull,        ErrorCode::IoError,              ErrorCode::InternalError,
    ErrorCode::UnknownError,
};

// Same order as kCodes. The size is taken from kCodes, so an extra name does not compile, but a
// missing one would leave an empty name at the end.
constexpr std::array<std::string_view, kCodes.size()> kNames{
    "ProjectNotFound", "ProjectAlreadyExists", "InvalidProjectFormat", "ProjectLocked", "FileNotFound",
    "PermissionDenied", "DiskFull",            "IoError",              "InternalError", "UnknownError",
};

// Rust-like debug quoting: quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // char may be signed: without the cast the UTF-8 byte 0xC3 could turn negative, pass the
        // test below 0x20 and be escaped.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) out += fmt::format("\\u{{{:x}}}", byte);
                else out += c;
        }
    }
    out += '"';
    return out;
}

}  // namespace

// The span points at an array with static storage, so it stays valid after the return.
std::span<const ErrorCode> all_error_codes() { return kCodes; }

std::string_view name(ErrorCode code) {
    for (std::size_t i = 0; i < kCodes.size(); ++i) {
        if (kCodes[i] == code) return kNames[i];
    }
    // Reached only by a value absent from kCodes, such as a number cast to ErrorCode.
    return "UnknownError";
}

std::string label(ErrorCode code) { return fmt::format("E{:04}", number(code)); }

Result<ErrorCode> read_error_code(const nlohmann::ordered_json& value) {
    auto member = log_codes::enum_json::read_member_name(value, kNames);
    if (!member) return std::unexpected(member.error());
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == *member) return kCodes[i];
    }
    return err("unknown error code");  // unreachable: the name was checked above
}

nlohmann::ordered_json error_code_info(ErrorCode code) {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    row["code"] = number(code);
    row["label"] = label(code);
    row["tag"] = std::string(name(code));
    return row;
}

nlohmann::ordered_json error_code_list() {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const auto code : kCodes) rows.push_back(error_code_info(code));
    return rows;
}

std::string AppError::display() const { return fmt::format("[{}] {}", label(code), message); }

std::string AppError::debug() const {
    return fmt::format("AppError {{ code: {}, message: {} }}", name(code), debug_quoted(message));
}

std::string AppError::dialog_title() const { return fmt::format("Error [{}]", label(code)); }

std::string AppError::dialog_text() const { return fmt::format("{}\n\n(Code: {})", message, label(code)); }

}  // namespace errors
