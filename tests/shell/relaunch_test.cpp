#include "shell/relaunch.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(Relaunch, StartsTheSameExecutableWithTheGivenArguments) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        (void)shell::relaunch({"renamed", "--gtest_list_tests", "--gtest_filter=Relaunch.*"});
        ::_exit(99);  // only reached when the start failed
    }
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The new image ran with our arguments: it listed just this test (after gtest_main's banner).
    EXPECT_TRUE(text.ends_with("\nRelaunch.\n  StartsTheSameExecutableWithTheGivenArguments\n")) << text;
}

}  // namespace
