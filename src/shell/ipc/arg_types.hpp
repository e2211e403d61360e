// The JSON types of an IPC command's arguments.
#pragma once
#include <any>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/read.hpp"
#include "json/value.hpp"
#include "util/result.hpp"

namespace ipc {

// The JSON types an IPC argument can have.
enum class ArgType {
    String,
    OptionalString,
    Boolean,
    OptionalBoolean,
    U32,
    I32,
    I64,
    U64,
    Number,
    Json,
    ByteArray,
    StringArray,
    Record,  // read by the record's own reader
};

// The type's name as the page's generated table spells it ("OptionalString").
std::string_view name(ArgType type);

// Reads a record argument from its JSON value; the error is the reader's text.
using RecordReader = Result<std::any> (*)(const json::Value& value);

// The record reader of any type the JSON module reads (json::read / json_read).
template <class T>
Result<std::any> read_record(const json::Value& value) {
    auto read = json::from_value<T>(value);
    if (!read) return std::unexpected(std::move(read.error()));
    return std::any(std::move(*read));
}

// Readers of the plain types; each error is the JSON reader's description
// ("invalid type: floating point `1.5`, expected u32").
Result<std::string> read_string(const json::Value& value);
Result<bool> read_bool(const json::Value& value);
Result<std::uint32_t> read_u32(const json::Value& value);
Result<std::int32_t> read_i32(const json::Value& value);
Result<std::int64_t> read_i64(const json::Value& value);
Result<std::uint64_t> read_u64(const json::Value& value);
Result<double> read_number(const json::Value& value);
Result<std::vector<std::uint8_t>> read_byte_array(const json::Value& value);
Result<std::vector<std::string>> read_string_array(const json::Value& value);

}  // namespace ipc
