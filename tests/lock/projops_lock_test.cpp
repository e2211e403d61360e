/*
 * Exercises the lock behind a project's .lock file, between processes, within one process and
 * across moves and failed opens, and the per-path mutexes of AppIoLocks. LockHoldingChild forks a
 * process that takes the lock, reports over one pipe and waits for the other to close, so a test
 * decides when that lock ends. Letting a lock go out of scope leaves the file in place, whereas
 * release deletes it, and the last test checks that this deletion opens no gap between competing
 * processes.
 */
#include "lock/app_io_locks.hpp"
#include "lock/project_lock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using lock::ProjectLock;
using test_support::TempDir;

namespace {

const std::string REFUSED = "Failed to acquire lock (Project is likely open in another instance): ";
const std::string WOULD_BLOCK = "Resource temporarily unavailable (os error 11)";

// A child process that holds the project's lock until the parent closes the pipe.
class LockHoldingChild {
public:
    // Returns once the child has answered, so acquired() is settled before the test goes on. The
    // child leaves by _exit so that it never runs the parent's remaining tests or cleanup.
    explicit LockHoldingChild(const fs::path& project) {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        // Each side closes the ends it does not use. Were release[1] left open in the child, its
        // own copy would keep the read below from ever reaching end of file.
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            auto lock = ProjectLock::acquire(project);
            char status = lock ? 'y' : 'n';
            (void)!::write(ready[1], &status, 1);
            char byte;
            (void)!::read(release[0], &byte, 1);  // returns when the parent closes its end
            ::_exit(lock ? 0 : 1);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_fd_ = release[1];
        char status = 0;
        // A child that dies before answering closes the pipe, so the read yields 0 bytes and the
        // lock counts as not acquired.
        if (::read(ready[0], &status, 1) != 1) status = 0;
        ::close(ready[0]);
        acquired_ = status == 'y';
    }
    bool acquired() const { return acquired_; }
    // Closing the descriptor ends the child's read, and waitpid returns only after its exit, by
    // when the system has dropped the lock. Gives 0 if the child held the lock, 1 if it was
    // refused and -1 if a signal ended it.
    int finish() {
        ::close(release_fd_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int release_fd_ = -1;
    bool acquired_ = false;
};

}  // namespace

TEST(ProjectLock, AnotherProcessHoldingTheLockRefusesAtOnceWithWouldBlock) {
    TempDir dir;
    LockHoldingChild child(dir.path());
    ASSERT_TRUE(child.acquired());

    auto second = ProjectLock::acquire(dir.path());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), REFUSED + WOULD_BLOCK);

    EXPECT_EQ(child.finish(), 0);
    // The child's exit dropped its lock; the file it made stays behind.
    EXPECT_TRUE(fs::exists(dir.path() / ".lock"));
    EXPECT_TRUE(ProjectLock::acquire(dir.path()).has_value());
}

TEST(ProjectLock, ChildIsRefusedWhileThisProcessHoldsTheLock) {
    TempDir dir;
    auto held = ProjectLock::acquire(dir.path());
    ASSERT_TRUE(held.has_value());
    LockHoldingChild child(dir.path());
    EXPECT_FALSE(child.acquired());
    EXPECT_EQ(child.finish(), 1);
}

TEST(ProjectLock, TwoAcquiresInOneProcessConflict) {
    TempDir dir;
    auto first = ProjectLock::acquire(dir.path());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->lock_path(), dir.path() / ".lock");
    auto second = ProjectLock::acquire(dir.path());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), REFUSED + WOULD_BLOCK);
}

TEST(ProjectLock, ReleaseRemovesTheFileAndDropKeepsIt) {
    TempDir dir;
    {
        auto dropped = ProjectLock::acquire(dir.path());
        ASSERT_TRUE(dropped.has_value());
    }
    EXPECT_TRUE(fs::exists(dir.path() / ".lock"));
    auto again = ProjectLock::acquire(dir.path());
    ASSERT_TRUE(again.has_value());
    // Unlike the scope's end above, this also deletes the file, so the third acquire has to create
    // it anew.
    ProjectLock::release(std::move(*again));
    EXPECT_FALSE(fs::exists(dir.path() / ".lock"));
    auto third = ProjectLock::acquire(dir.path());
    ASSERT_TRUE(third.has_value());
    EXPECT_TRUE(fs::exists(dir.path() / ".lock"));
}

TEST(ProjectLock, AMovedFromLockReleasesNothing) {
    TempDir dir;
    auto first = ProjectLock::acquire(dir.path());
    ASSERT_TRUE(first.has_value());
    ProjectLock moved = std::move(*first);
    // The moved-from object must not unlock the moved-to one when it ends.
    first = std::unexpected<std::string>("gone");
    EXPECT_FALSE(ProjectLock::acquire(dir.path()).has_value());
}

TEST(ProjectLock, CreateFailures) {
    TempDir dir;
    auto missing = ProjectLock::acquire(dir.path() / "absent");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "Failed to create lock file: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(dir.path() / "absent"));

    // The length 3 keeps the NUL in the string. Handed to the system as it is, the path would end
    // there and mean a.
    auto nul = ProjectLock::acquire(fs::path(std::string("a\0b", 3)));
    ASSERT_FALSE(nul.has_value());
    EXPECT_EQ(nul.error(), "Failed to create lock file: file name contained an unexpected NUL byte");
}

TEST(AppIoLocks, OneLockPerExactPathText) {
    lock::io_locks::AppIoLocks locks;
    auto a = locks.get_lock("/p/a");
    EXPECT_EQ(a, locks.get_lock("/p/a"));
    // Keys are compared as text: the trailing slash gives a second mutex although both spell the
    // same folder.
    EXPECT_NE(a, locks.get_lock("/p/a/"));
    // Locking one path leaves another free.
    std::lock_guard hold(*a);
    EXPECT_TRUE(locks.get_lock("/p/b")->try_lock());
    locks.get_lock("/p/b")->unlock();
}

TEST(ProjectLock, NeverOpensThroughALinkNorTruncates) {
    TempDir dir;
    const fs::path target = dir.path() / "manuscript.txt";
    test_support::write_file(target, "one chapter");
    fs::create_symlink(target, dir.path() / ".lock");
    auto linked = ProjectLock::acquire(dir.path());
    EXPECT_FALSE(linked.has_value());
    EXPECT_EQ(test_support::read_file(target), "one chapter");

    fs::remove(dir.path() / ".lock");
    // Opening a FIFO can block until the other end is opened, so a plain open could hang the test
    // here.
    ASSERT_EQ(::mkfifo((dir.path() / ".lock").c_str(), 0600), 0);
    EXPECT_FALSE(ProjectLock::acquire(dir.path()).has_value());  // refused, not stuck on the pipe

    fs::remove(dir.path() / ".lock");
    test_support::write_file(dir.path() / ".lock", "left by an older holder");
    auto plain = ProjectLock::acquire(dir.path());
    ASSERT_TRUE(plain.has_value()) << plain.error();
    EXPECT_EQ(test_support::read_file(dir.path() / ".lock"), "left by an older holder");
}

// Six processes take and release the lock over and over; a marker folder that already exists
// when one of them holds the lock means two held it at once.
TEST(ProjectLock, ReleasingNeverLetsTwoProcessesHoldIt) {
    TempDir dir;
    const fs::path marker = dir.path() / "held";
    constexpr int PROCESSES = 6, TRIES = 3000;
    std::vector<pid_t> children;
    for (int p = 0; p < PROCESSES; ++p) {
        pid_t pid = ::fork();
        if (pid == 0) {
            // The count leaves as the exit status, capped at 255 because only 8 bits survive: 256
            // overlaps would read as 0.
            int overlaps = 0;
            for (int i = 0; i < TRIES; ++i) {
                auto lock = ProjectLock::acquire(dir.path());
                if (!lock) continue;
                // mkdir tests and creates in one atomic step, so of two simultaneous holders the
                // second fails while the marker stands.
                if (::mkdir(marker.c_str(), 0700) != 0) {
                    ++overlaps;
                } else {
                    ::rmdir(marker.c_str());
                }
                // The critical moment: release deletes the file, and a process that had opened it
                // earlier could lock the deleted one while another locks its successor.
                ProjectLock::release(std::move(*lock));
            }
            ::_exit(std::min(overlaps, 255));
        }
        children.push_back(pid);
    }
    int overlaps = 0;
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        overlaps += WEXITSTATUS(status);
    }
    EXPECT_EQ(overlaps, 0);
}
