// Every read of a project or import file: opened without blocking, regular files only, and
// bounded, so a FIFO, a device or a runaway file in a project folder fails at once instead of
// hanging the reader (and every broker request queued behind it) or exhausting memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "project_files/file_names.hpp"
#include "util/file_descriptor.hpp"
#include "util/result.hpp"

namespace project_files {

// The most any read takes in: far above any manuscript or import text.
inline constexpr std::size_t MAX_READ_BYTES = std::size_t{64} << 20;

struct RegularFile {
    util::FileDescriptor descriptor;
    std::uint64_t size = 0;  // when opened
};

// Every failure below reads "Cannot read <file>: <reason>", the file named with `project_dir`
// (file_names.hpp).

// Opens a regular file for reading without waiting on it. A folder fails as reading it would
// ("Is a directory (os error 21)"), anything else that is not a regular file with "not a
// regular file", an open that fails with the operating system's text.
Result<RegularFile> open_regular_file(const std::filesystem::path& path, const std::filesystem::path& project_dir = {});

// Replaces `bytes` with the whole file, reusing its capacity (a caller reading many files keeps
// one buffer). Beyond open_regular_file's failures, a file over MAX_READ_BYTES fails with
// "larger than the 64 MiB read limit"; on failure `bytes` is left empty.
Result<void> read_file_bytes_into(const std::filesystem::path& path, std::string& bytes,
                                  const std::filesystem::path& project_dir = {});

// The whole file as bytes, with read_file_bytes_into's failures.
Result<std::string> read_file_bytes(const std::filesystem::path& path, const std::filesystem::path& project_dir = {});

// The whole file as UTF-8 text, with read_file_bytes_into's failures or
// "stream did not contain valid UTF-8".
Result<std::string> read_text_file(const std::filesystem::path& path, const std::filesystem::path& project_dir = {});

// read_text_file with failures that are only the reason ("No such file or directory (os error
// 2)"), for a caller whose own text names the file already ("Cannot read project.json.zarn: …").
Result<std::string> read_text_file_unnamed(const std::filesystem::path& path);

}  // namespace project_files
