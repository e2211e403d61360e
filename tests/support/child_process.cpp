/*
 * Forks, applies the requested limits in the child and runs the body there, handing its answer
 * back as the exit status. The order matters: handing the tree over needs root and free
 * descriptors, so it comes before the change of user and the descriptor cap. The child leaves
 * through _exit, so the test process's exit handlers do not run twice. A child ended by a signal,
 * such as the alarm's, gives -1.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace test_support {
namespace fs = std::filesystem;

namespace {

void hand_over(const fs::path& tree, uid_t user) {
    std::error_code ec;
    (void)::lchown(tree.c_str(), user, user);
    for (fs::recursive_directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec))
        (void)::lchown(it->path().c_str(), user, user);
    // The folders above must let the user through to the tree.
    for (fs::path up = tree.parent_path(); !up.empty() && up != up.root_path(); up = up.parent_path()) {
        struct stat st {};
        if (::stat(up.c_str(), &st) == 0) (void)::chmod(up.c_str(), (st.st_mode & 07777) | 0111);
    }
}

int lowest_free_descriptor() {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd;
}

}  // namespace

unsigned user_of_its_own() { return 61000u + static_cast<unsigned>(::getpid()) % 4000u; }

int run_in_child(const ChildLimits& limits, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (limits.processes) {
            rlimit limit{*limits.processes, *limits.processes};
            if (::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(124);
        }
        if (limits.unprivileged_over && ::geteuid() == 0) {
            const auto user = static_cast<uid_t>(limits.user);
            hand_over(*limits.unprivileged_over, user);
            // The group changes first, because after setuid the process no longer has the right to
            // change it.
            if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(125);
        }
        if (limits.spare_descriptors) {
            // The limit bounds descriptor numbers, not their count: with 3 the lowest free and 2
            // spare, the cap is 5, leaving 3 and 4.
            const rlim_t cap = static_cast<rlim_t>(lowest_free_descriptor() + *limits.spare_descriptors);
            rlimit limit{cap, cap};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
        }
        if (limits.address_space_bytes) {
            rlimit limit{*limits.address_space_bytes, *limits.address_space_bytes};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
        }
        if (limits.seconds) ::alarm(*limits.seconds);
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace test_support
