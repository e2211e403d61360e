// Runs a piece of a test in a forked child, where it may give up what a test process has:
// root's right to read any folder (so a folder made unreadable stays unreadable when the
// suite runs as root, as it does in CI) or free file descriptors.
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

namespace test_support {

struct ChildLimits {
    // When the test runs as root: hand this tree to an unprivileged user and become that user.
    std::optional<std::filesystem::path> unprivileged_over = {};
    // Leave only this many descriptors above the ones already open.
    std::optional<int> spare_descriptors = {};
    // A bound on a body that might hang or take memory without end: past it the child ends
    // (-1) instead of stalling or exhausting the machine.
    std::optional<unsigned> seconds = {};
    std::optional<std::size_t> address_space_bytes = {};
    // At most this many processes and threads of the child's user (RLIMIT_NPROC, which binds
    // root only once it has become the unprivileged user above).
    std::optional<unsigned> processes = {};
    // The unprivileged user: nobody, unless a test counts the user's processes (RLIMIT_NPROC
    // counts every process of the user, other tests' children as nobody among them).
    unsigned user = 65534;
};

// A user no other process runs as, for ChildLimits::user where the limit on processes counts:
// above the usual ones, apart per test process (other suites run their children as nobody).
unsigned user_of_its_own();

// The body's answer as the child's exit status; -1 when the child did not exit normally.
int run_in_child(const ChildLimits& limits, const std::function<int()>& body);

}  // namespace test_support
