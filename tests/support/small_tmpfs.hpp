// A small tmpfs of its own, for a disk that fills up as a real one does (root is not stopped
// by permission bits, but a full file system stops everyone). Mounting needs root with the
// right to mount; where that is refused, mounted() is false and the test skips.
#pragma once
#include <cstddef>
#include <filesystem>

#include "support/temp_dir.hpp"

namespace test_support {

class SmallTmpfs {
public:
    explicit SmallTmpfs(std::size_t bytes);
    ~SmallTmpfs();  // unmounts, then the folder goes
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return dir_ / relative; }

private:
    TempDir dir_{"ostrel-tmpfs"};
    bool mounted_ = false;
};

}  // namespace test_support
