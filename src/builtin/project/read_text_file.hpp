#pragma once
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace builtin::project {

// Replaces `bytes` with the whole file, reusing its capacity (a caller reading many files keeps
// one buffer); failures are the operating system's text, and leave `bytes` empty.
Result<void> read_file_bytes_into(const std::filesystem::path& path, std::string& bytes);

// The whole file as bytes; failures are the operating system's text.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// The whole file as UTF-8 text; failures are the operating system's text, or
// "stream did not contain valid UTF-8".
Result<std::string> read_text_file(const std::filesystem::path& path);

}  // namespace builtin::project
