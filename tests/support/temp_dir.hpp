// Temporary folders and whole-file reads and writes for tests. Standard library and POSIX
// only, so the base suites (also built under ThreadSanitizer) can use it.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// A fresh folder of its own under the system temp folder (mkdtemp: no two tests, runs or
// processes share it), removed with everything in it at the end, even if the test took
// its permissions away.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "ostrel-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Writes the bytes, making the parent folders first.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace test_support
