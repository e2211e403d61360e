#include "support/read_only_mount.hpp"

#include <algorithm>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

namespace test_support {
namespace {

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The program's full path, for callers that run it without a shell.
std::string program_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return name;
}

}  // namespace

ReadOnlyMount read_only_mount(const std::filesystem::path& folder) {
    // -r maps the caller to root inside a user namespace of its own, so that it may mount also
    // where it is not root outside.
    ReadOnlyMount mount;
    mount.prefix = {program_path("unshare"),
                    "-rm",
                    "/bin/sh",
                    "-c",
                    R"(mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@")",
                    "sh",
                    folder.string()};
    std::string probe;
    for (const auto& word : mount.prefix) probe += shell_quoted(word) + " ";
    probe += "sh -c " + shell_quoted(R"(! touch "$1/.read-only-probe")") + " sh " + shell_quoted(folder.string()) +
             " 2>/dev/null";
    const int status = std::system(probe.c_str());
    std::error_code ec;
    std::filesystem::remove(folder / ".read-only-probe", ec);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        mount.unavailable =
            "this machine lets no test mount a folder read-only (unshare -rm and a read-only bind "
            "mount are refused)";
    return mount;
}

}  // namespace test_support
