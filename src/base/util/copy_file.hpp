// Copying a file's bytes with the operating system's own failure text. The standard library's
// copy falls back to a stream copy that reports every failure there as "Input/output error",
// so a full disk would not say that it is full.
#pragma once
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace util {

// Writes all of `size` bytes to `fd`, again after an interruption: 0, or the errno of the
// failure.
int write_all(int fd, const char* data, std::size_t size);

// Copies the bytes and permission bits of `from` into `to`, created or truncated. Fails with the
// first failure's text ("No space left on device (os error 28)").
Result<void> copy_file_bytes(const std::filesystem::path& from, const std::filesystem::path& to);

// How a copy into a new file failed: the failure's text, whether the new file was made (it then
// holds part of the bytes, the caller's to discard; else nothing there is the caller's) and
// whether its name was taken already.
struct CopyAtFailure {
    std::string text;
    bool made = false;
    bool name_taken = false;
};

// Copies the bytes and permission bits of `from` into the new file `name` of the open folder
// `folder`, made exclusively (an entry already there is a failure, never followed or truncated).
std::expected<void, CopyAtFailure> copy_file_bytes_at(const std::filesystem::path& from, int folder,
                                                      const std::string& name);

}  // namespace util
