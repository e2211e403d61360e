/*
 * Checks a manager that holds at most one project lock and swaps it when another project is
 * opened. The tests drive it through lock_project, unlock_project and on_shutdown and judge the
 * outcome from outside: a direct ProjectLock::acquire fails while the manager holds that folder,
 * and a vanished .lock file shows that the lock was released. Probing in the same process works
 * because two acquires on a folder conflict there too.
 */
#include "lock/project_lock_manager.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using lock::ProjectLock;
using lock::ProjectLockManager;
using test_support::TempDir;

TEST(ProjectLockManager, HoldsOneLockAtATime) {
    TempDir a, b;
    ProjectLockManager manager;
    ASSERT_TRUE(manager.lock_project(a.path()).has_value());
    // The same folder again, by another spelling: the one lock stays.
    ASSERT_TRUE(manager.lock_project(a.path() / "." / "").has_value());
    EXPECT_FALSE(ProjectLock::acquire(a.path()).has_value());
    // Another project: it is locked and the first one let go.
    ASSERT_TRUE(manager.lock_project(b.path()).has_value());
    // Has to be looked at before the probe on the next line, because a successful acquire creates
    // the file again.
    EXPECT_FALSE(fs::exists(a.path() / ".lock"));
    EXPECT_TRUE(ProjectLock::acquire(a.path()).has_value());
    EXPECT_FALSE(ProjectLock::acquire(b.path()).has_value());

    ASSERT_TRUE(manager.unlock_project().has_value());
    EXPECT_FALSE(fs::exists(b.path() / ".lock"));
    EXPECT_EQ(manager.is_locked(), false);
    // Unlocking with nothing held counts as success.
    EXPECT_TRUE(manager.unlock_project().has_value());
}

TEST(ProjectLockManager, KeepsTheHeldLockWhenAnotherProjectCannotBeLocked) {
    TempDir a, b;
    auto outside = ProjectLock::acquire(b.path());
    ASSERT_TRUE(outside.has_value());
    ProjectLockManager manager;
    ASSERT_TRUE(manager.lock_project(a.path()).has_value());
    // The switch needs the new lock before the old one may go; otherwise this refusal would leave
    // the manager with neither.
    auto refused = manager.lock_project(b.path());
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("Failed to acquire lock (Project is likely open in another instance): "));
    EXPECT_FALSE(manager.lock_project(a.path() / "missing").has_value());
    EXPECT_TRUE(fs::exists(a.path() / ".lock"));
    EXPECT_FALSE(ProjectLock::acquire(a.path()).has_value());
}

TEST(ProjectLockManager, AFailedLockLeavesTheSlotEmpty) {
    TempDir dir;
    auto outside = ProjectLock::acquire(dir.path());
    ASSERT_TRUE(outside.has_value());
    ProjectLockManager manager;
    auto refused = manager.lock_project(dir.path());
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("Failed to acquire lock (Project is likely open in another instance): "));
    EXPECT_EQ(manager.is_locked(), false);
}

TEST(ProjectLockManager, ShutdownReleasesTheHeldLock) {
    TempDir dir;
    ProjectLockManager manager;
    EXPECT_TRUE(manager.on_shutdown().has_value());  // nothing held: nothing happens
    ASSERT_TRUE(manager.lock_project(dir.path()).has_value());
    ASSERT_TRUE(manager.on_shutdown().has_value());
    EXPECT_FALSE(fs::exists(dir.path() / ".lock"));
    EXPECT_TRUE(ProjectLock::acquire(dir.path()).has_value());
}

TEST(ProjectLockManager, RefusesAPathThatIsNotAbsolute) {
    TempDir cwd;
    // novel exists below the working directory, so the relative path would resolve; the refusal is
    // due to its spelling alone.
    fs::create_directory(cwd / "novel");
    const fs::path before = fs::current_path();
    fs::current_path(cwd.path());
    ProjectLockManager manager;
    const struct {
        std::string path, error;
    } cases[] = {
        {"", R"(Failed to create lock file: "" is not an absolute project path)"},
        {"novel", R"(Failed to create lock file: "novel" is not an absolute project path)"},
        {"./novel/", R"(Failed to create lock file: "./novel/" is not an absolute project path)"},
    };
    // Expectations in this loop are non-fatal, so a mismatch does not keep the process-wide
    // working directory from being restored afterwards.
    for (const auto& c : cases) {
        auto refused = manager.lock_project(c.path);
        // An unexpected success becomes the word locked, because error() must not be read from a
        // result that holds a value.
        EXPECT_EQ(refused ? std::string("locked") : refused.error(), c.error) << c.path;
    }
    fs::current_path(before);
    EXPECT_EQ(manager.is_locked(), false);
    EXPECT_FALSE(fs::exists(cwd / ".lock"));
    EXPECT_FALSE(fs::exists(cwd / "novel" / ".lock"));
}
