/*
 * Gives each argument type its printable name and turns JSON values into C++ values for the plain
 * types. The read functions are non-template wrappers over json::from_value, so each has one fixed
 * signature per result type, and a failed read passes the JSON module's error on unchanged.
 * Nothing here keeps state, so order of calls does not matter.
 */
#include "ipc/arg_types.hpp"

#include "json/value.hpp"

namespace ipc {

std::string_view name(ArgType type) {
    switch (type) {
        case ArgType::String: return "String";
        case ArgType::OptionalString: return "OptionalString";
        case ArgType::Boolean: return "Boolean";
        case ArgType::OptionalBoolean: return "OptionalBoolean";
        case ArgType::U32: return "U32";
        case ArgType::I32: return "I32";
        case ArgType::I64: return "I64";
        case ArgType::U64: return "U64";
        case ArgType::Number: return "Number";
        case ArgType::Json: return "Json";
        case ArgType::ByteArray: return "ByteArray";
        case ArgType::StringArray: return "StringArray";
        case ArgType::Record: return "Record";
    }
    // Reached only by a value outside the enumerators, such as a cast integer. With no default
    // case, compilers can warn when a new ArgType lacks its name.
    return "?";
}

Result<std::string> read_string(const json::Value& value) { return json::from_value<std::string>(value); }
Result<bool> read_bool(const json::Value& value) { return json::from_value<bool>(value); }
Result<std::uint32_t> read_u32(const json::Value& value) { return json::from_value<std::uint32_t>(value); }
Result<std::int32_t> read_i32(const json::Value& value) { return json::from_value<std::int32_t>(value); }
Result<std::int64_t> read_i64(const json::Value& value) { return json::from_value<std::int64_t>(value); }
Result<std::uint64_t> read_u64(const json::Value& value) { return json::from_value<std::uint64_t>(value); }
Result<double> read_number(const json::Value& value) { return json::from_value<double>(value); }

Result<std::vector<std::uint8_t>> read_byte_array(const json::Value& value) {
    return json::from_value<std::vector<std::uint8_t>>(value);
}

Result<std::vector<std::string>> read_string_array(const json::Value& value) {
    return json::from_value<std::vector<std::string>>(value);
}

}  // namespace ipc
