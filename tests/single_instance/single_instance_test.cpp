/*
 * Exercises the hand-over between two starts of one application: the first claim on a folder and
 * key becomes the running instance, and a later claim passes its launch there over a Unix socket.
 * Tests get an instance from the fixture, start it serving, then claim again from this process or
 * a forked one and look at what the callback collected. The instance has to be serving for a
 * second claim to succeed. Further tests cover the choice of runtime folder and the key made from
 * a data folder.
 */
#include "single_instance/single_instance.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using single_instance::Claim;
using single_instance::HandedOver;
using single_instance::Instance;
using single_instance::Launch;

mode_t mode_of(const fs::path& path) {
    // Zeroed so that a failed lstat reads as mode 0, which no test here expects. lstat reports on
    // a link itself, not on its target.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// Launches that reached the running instance, in order.
class Received {
public:
    void add(Launch launch) {
        std::lock_guard lock(mutex_);
        launches_.push_back(std::move(launch));
        changed_.notify_all();
    }
    // Gives up after ten seconds and returns what has arrived, so a lost launch shows as a failed
    // comparison and not as a hang. The result can hold more than count launches.
    std::vector<Launch> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return launches_.size() >= count; });
        return launches_;
    }
    // For a test that expects nothing to arrive, where wait_for would sit out its full ten
    // seconds.
    std::vector<Launch> now() {
        std::lock_guard lock(mutex_);
        return launches_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Launch> launches_;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    // Returns null after recording the failure, because gtest's ASSERT macros cannot be used in a
    // function that returns a value. Callers assert on the pointer instead.
    std::unique_ptr<Instance> become_instance(const Launch& launch = {{"ostrel-vivividi"}, "/"}) {
        auto claimed = single_instance::claim(folder_, key_, launch);
        if (!claimed) {
            ADD_FAILURE() << claimed.error().why;
            return nullptr;
        }
        auto* instance = std::get_if<std::unique_ptr<Instance>>(&*claimed);
        if (instance == nullptr) {
            ADD_FAILURE() << "handed over although no instance runs";
            return nullptr;
        }
        return std::move(*instance);
    }

    // A later launch in a process of its own, as a second start of the application makes it:
    // true once it has handed over.
    bool handed_over_from_another_process(const fs::path& folder, const Launch& launch) {
        // The child leaves through _exit, so the copied test program neither carries on with the
        // remaining tests nor flushes inherited output a second time. Its exit code is the answer:
        // 0 for handed over, 1 for anything else.
        const pid_t child = ::fork();
        if (child == 0) {
            auto claimed = single_instance::claim(folder, key_, launch);
            ::_exit(claimed && std::holds_alternative<HandedOver>(*claimed) ? 0 : 1);
        }
        int status = 0;
        // A failed fork or a child killed by a signal counts as not handed over.
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    void serve(Instance& instance) {
        // The callback holds this, so the instance must end before the fixture does. The tests see
        // to that by keeping it in a local variable.
        instance.serve([this](Launch launch) { received_.add(std::move(launch)); });
    }

    // The order of these members matters: folder_ is built from dir_, and key_ from folder_. A
    // test that changes folder_ later keeps the key made here.
    test_support::TempDir dir_{"ostrel-si"};
    fs::path folder_ = dir_.path();
    std::string key_ = single_instance::instance_key(folder_ / "data");
    Received received_;
};

TEST_F(SingleInstanceTest, LaterLaunchesHandTheirArgumentsToTheRunningOne) {
    auto instance = become_instance();
    ASSERT_TRUE(instance);
    serve(*instance);

    const Launch first{{"/usr/bin/ostrel-vivividi", "/home/u/小説 プロジェクト", "--json"}, "/home/u"};
    const Launch second{{"ostrel-vivividi"}, "/tmp"};
    for (const Launch* launch : {&first, &second}) {
        auto claimed = single_instance::claim(folder_, key_, *launch);
        ASSERT_TRUE(claimed) << claimed.error().why;
        EXPECT_TRUE(std::holds_alternative<HandedOver>(*claimed));
    }
    EXPECT_EQ(received_.wait_for(2), (std::vector<Launch>{first, second}));
}

TEST_F(SingleInstanceTest, ASecondProcessHandsOverAndTheFirstKeepsRunning) {
    auto instance = become_instance();
    ASSERT_TRUE(instance);
    serve(*instance);

    EXPECT_TRUE(handed_over_from_another_process(folder_, Launch{{"ostrel-vivividi", "/p/one"}, "/w"}));
    EXPECT_EQ(received_.wait_for(1), (std::vector<Launch>{Launch{{"ostrel-vivividi", "/p/one"}, "/w"}}));
}

// A socket address holds about a hundred bytes; runtime folders of containers and test
// harnesses can be longer.
TEST_F(SingleInstanceTest, AFolderTooLongForASocketAddressServesAsAnyOther) {
    // 120 bytes is past the 108 that sun_path holds on Linux, so the full path cannot go into a
    // socket address as it is.
    fs::path deep = folder_;
    while (deep.native().size() <= 120) deep /= "a-runtime-folder-of-some-length";
    fs::create_directories(deep);
    folder_ = deep;
    auto instance = become_instance();
    ASSERT_TRUE(instance);
    serve(*instance);
    EXPECT_TRUE(fs::exists(deep / (key_ + ".sock")));

    EXPECT_TRUE(handed_over_from_another_process(deep, Launch{{"ostrel-vivividi", "/p/deep"}, "/w"}));
    EXPECT_EQ(received_.wait_for(1), (std::vector<Launch>{Launch{{"ostrel-vivividi", "/p/deep"}, "/w"}}));
    instance.reset();
    EXPECT_FALSE(fs::exists(deep / (key_ + ".sock")));
}

TEST_F(SingleInstanceTest, TheNextLaunchRunsOnceTheInstanceHasEnded) {
    auto instance = become_instance();
    ASSERT_TRUE(instance);
    // Ending the instance must both remove its socket file and give up the claim. The last line
    // would fail if the new claim were handed over or refused.
    instance.reset();
    EXPECT_FALSE(fs::exists(folder_ / (key_ + ".sock")));
    EXPECT_TRUE(become_instance());
}

TEST_F(SingleInstanceTest, ASocketLeftByADeadInstanceIsReplaced) {
    // What a killed instance leaves: a bound socket file nobody listens on.
    const auto socket_path = folder_ / (key_ + ".sock");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    auto instance = become_instance();
    ASSERT_TRUE(instance);
    serve(*instance);
    // Becoming the instance is not enough: a launch that gets through shows that the socket path
    // now leads to the new instance.
    auto claimed = single_instance::claim(folder_, key_, Launch{{"x"}, "/"});
    ASSERT_TRUE(claimed) << claimed.error().why;
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*claimed));
}

TEST_F(SingleInstanceTest, AnInstanceThatNeverAnswersFailsTheLaunch) {
    auto instance = become_instance();  // holds the lock, listens, never serves
    ASSERT_TRUE(instance);
    // The instance listens but sends no reply. The claim has to give up by itself and report an
    // error, neither taking over nor counting as handed over.
    auto claimed = single_instance::claim(folder_, key_, Launch{{"x"}, "/"});
    ASSERT_FALSE(claimed);
    EXPECT_EQ(claimed.error().kind, single_instance::ClaimError::Kind::Refused);
    EXPECT_EQ(claimed.error().why, "the running instance did not confirm the hand-over");
}

TEST_F(SingleInstanceTest, AnotherUsersConnectionIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    auto instance = become_instance();
    ASSERT_TRUE(instance);
    serve(*instance);
    // Open the way to the socket so that only the peer check stands between.
    fs::permissions(folder_, fs::perms::all);
    fs::permissions(folder_ / (key_ + ".sock"), fs::perms::all);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after setuid the process is no longer root and may not
        // change it. The exit codes keep the outcomes apart: 3 for a failed switch of user, 2 for
        // a failed connect, 0 for a reply, 1 for none. Only 1 passes, so a child that did not get
        // as far as the socket fails the test.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (folder_ / (key_ + ".sock")).c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
        // A well-formed message, so its content cannot be the reason for the refusal.
        const std::string message = R"({"args":["intruder"],"cwd":"/"})";
        // The instance may have closed the connection already. MSG_NOSIGNAL turns the SIGPIPE that
        // would kill the child into an error, which does not matter here.
        [[maybe_unused]] auto sent = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char reply[8] = {};
        ::_exit(::recv(fd, reply, sizeof reply, 0) > 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the connection must be closed without an answer";
    EXPECT_TRUE(received_.now().empty());
}

TEST_F(SingleInstanceTest, GarbageFromAPeerIsDroppedAndServingGoesOn) {
    auto instance = become_instance();
    ASSERT_TRUE(instance);
    serve(*instance);
    // In turn: no JSON at all, args that is no array, an argument that is no string, and a
    // repeated cwd key.
    for (std::string message : {"not json", R"({"args":"x","cwd":"/"})", R"({"args":[1],"cwd":"/"})",
                                R"({"args":["a"],"cwd":"/","cwd":"/etc"})"}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (folder_ / (key_ + ".sock")).c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_GT(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), 0);
        ::shutdown(fd, SHUT_WR);
        char reply[8] = {};
        // 0 means the peer closed the connection in good order without a reply; a reset would give
        // -1 and fail.
        EXPECT_EQ(::recv(fd, reply, sizeof reply, 0), 0) << message;
        ::close(fd);
    }
    auto claimed = single_instance::claim(folder_, key_, Launch{{"ok"}, "/"});
    ASSERT_TRUE(claimed) << claimed.error().why;
    // The exact comparison also shows that none of the four bad messages reached the callback.
    EXPECT_EQ(received_.wait_for(1), (std::vector<Launch>{Launch{{"ok"}, "/"}}));
}

class RuntimeFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
    }
    void TearDown() override {
        if (saved_)
            ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    // The value to put back, as the environment is shared by the whole process. Empty means the
    // variable was not set, and TearDown then removes it.
    std::optional<std::string> saved_;
    test_support::TempDir dir_{"ostrel-si"};
    const fs::path root_ = dir_.path();
};

TEST_F(RuntimeFolderTest, LivesInTheUsersRuntimeFolderWhenThereIsOne) {
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    fs::create_directory(root_ / "run");
    auto folder = single_instance::runtime_folder(root_ / "tmp");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, root_ / "run" / "ostrel-vivividi");
    EXPECT_EQ(mode_of(*folder), 0700u);
}

TEST_F(RuntimeFolderTest, FallsBackToAPerUserFolderUnderTheTemporaryFolder) {
    // An empty value, a relative path and a folder that does not exist all count as no runtime
    // folder. From the second pass on the fallback folder is already there and must be accepted
    // again.
    for (const std::string& xdg : {std::string(), std::string("relative/run"), (root_ / "no-such-folder").string()}) {
        ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
        auto folder = single_instance::runtime_folder(root_);
        ASSERT_TRUE(folder) << xdg << ": " << folder.error();
        EXPECT_EQ(*folder, root_ / ("ostrel-vivividi-" + std::to_string(::geteuid()))) << xdg;
        EXPECT_EQ(mode_of(*folder), 0700u);
    }
}

TEST_F(RuntimeFolderTest, AnOpenFolderIsNarrowedAndALinkIsRefused) {
    ::unsetenv("XDG_RUNTIME_DIR");
    const auto expected = root_ / ("ostrel-vivividi-" + std::to_string(::geteuid()));
    fs::create_directory(expected);
    fs::permissions(expected, fs::perms::all);
    ASSERT_TRUE(single_instance::runtime_folder(root_));
    EXPECT_EQ(mode_of(expected), 0700u);

    fs::remove(expected);
    fs::create_directory(root_ / "elsewhere");
    // The link leads to a real folder, so a check that followed links would accept it.
    fs::create_directory_symlink(root_ / "elsewhere", expected);
    auto refused = single_instance::runtime_folder(root_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), expected.string() + " is not a folder");
}

TEST(InstanceKey, NamesTheDataFolderNotItsSpelling) {
    const fs::path root = fs::temp_directory_path();
    EXPECT_EQ(single_instance::instance_key(root / "a" / "b"), single_instance::instance_key(root / "a" / "." / "b"));
    EXPECT_NE(single_instance::instance_key(root / "a"), single_instance::instance_key(root / "b"));
    EXPECT_EQ(single_instance::instance_key(root / "a").size(), 16u);
}

}  // namespace
