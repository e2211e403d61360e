// The sample project's place in the temporary folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/project/lifecycle/sample_place.hpp"
#include "lock/project_lock.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using commands::project::lifecycle::prepare_sample_project_place;
using test_support::TempDir;
using test_support::write_file;

class SamplePlace : public ::testing::Test {
protected:
    fs::path place() const { return temp_ / "ostrel" / "vivividi" / "inmemory_projects"; }
    TempDir folder_{"ostrel-sample"};
    fs::path temp_ = folder_.path();
};

TEST_F(SamplePlace, MakesThePlaceAndClearsAnEarlierSample) {
    auto first = prepare_sample_project_place(temp_);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, place() / "sampleproject");
    EXPECT_TRUE(fs::is_directory(place()));
    EXPECT_FALSE(fs::exists(*first));

    write_file(*first / "nodes" / "a.json", "{}");
    write_file(*first / "project.json.zarn", "{}");
    ASSERT_TRUE(prepare_sample_project_place(temp_));
    EXPECT_FALSE(fs::exists(*first));
}

// Another window shows the sample it holds the lock of: the next sample goes beside it.
TEST_F(SamplePlace, LeavesASampleAnotherWindowShowsAlone) {
    write_file(place() / "sampleproject" / "project.json.zarn", "{}");
    auto shown = ::lock::ProjectLock::acquire(place() / "sampleproject");
    ASSERT_TRUE(shown) << shown.error();

    auto beside = prepare_sample_project_place(temp_);
    ASSERT_TRUE(beside) << beside.error();
    EXPECT_EQ(*beside, place() / "sampleproject-2");
    EXPECT_TRUE(fs::exists(place() / "sampleproject" / "project.json.zarn"));
    EXPECT_TRUE(fs::exists(place() / "sampleproject" / ".lock"));

    ::lock::ProjectLock::release(std::move(*shown));
    auto freed = prepare_sample_project_place(temp_);
    ASSERT_TRUE(freed) << freed.error();
    EXPECT_EQ(*freed, place() / "sampleproject");
    EXPECT_FALSE(fs::exists(*freed));
}

TEST_F(SamplePlace, NeverFollowsALinkOnTheWay) {
    const fs::path elsewhere = temp_ / "elsewhere";
    write_file(elsewhere / "keep.txt", "mine");
    // A link in place of the sample folder goes, what it points at stays.
    fs::create_directories(place());
    fs::create_directory_symlink(elsewhere, place() / "sampleproject");
    ASSERT_TRUE(prepare_sample_project_place(temp_));
    EXPECT_FALSE(fs::exists(fs::symlink_status(place() / "sampleproject")));
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
    // Links inside an earlier sample are removed as links.
    write_file(place() / "sampleproject" / "x.txt", "x");
    fs::create_directory_symlink(elsewhere, place() / "sampleproject" / "link");
    ASSERT_TRUE(prepare_sample_project_place(temp_));
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
    // A link in place of a folder above it is refused.
    fs::remove_all(temp_ / "ostrel");
    fs::create_directories(elsewhere / "vivividi" / "inmemory_projects" / "sampleproject");
    fs::create_directory_symlink(elsewhere, temp_ / "ostrel");
    auto refused = prepare_sample_project_place(temp_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (temp_ / "ostrel").string() + " is not a folder");
    EXPECT_TRUE(fs::exists(elsewhere / "vivividi" / "inmemory_projects" / "sampleproject"));
}

}  // namespace
