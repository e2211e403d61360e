/*
 * Mounts a size-limited tmpfs over a temporary folder and remembers whether that worked.
 */
#include "support/small_tmpfs.hpp"

#include <sys/mount.h>

#include <string>

namespace test_support {

SmallTmpfs::SmallTmpfs(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallTmpfs::~SmallTmpfs() {
    // A lazy detach goes through even while files there are still open.
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

}  // namespace test_support
