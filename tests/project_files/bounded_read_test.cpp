// Reads of project and import files take regular files only and stop at a bound: a FIFO, a
// device or a runaway file in a project folder fails at once instead of hanging the reader or
// eating memory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "project_files/read_text_file.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using project_files::MAX_READ_BYTES;
using project_files::read_file_bytes_into;
using project_files::read_text_file;
using test_support::ChildLimits;
using test_support::run_in_child;
using test_support::TempDir;

// A faulty read hangs or grows without end; in the child it ends at the bound and fails.
const ChildLimits BOUNDED{.seconds = 20, .address_space_bytes = std::size_t{4} << 30};

TEST(BoundedRead, RefusesWhatIsNoRegularFileOrTooLarge) {
    TempDir dir;
    const fs::path fifo = dir / "fifo.json", zero = dir / "zero.json", huge = dir / "huge.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", zero);
    test_support::write_file(huge, "");
    // Sparse: one byte past the bound costs no disk.
    ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(MAX_READ_BYTES + 1)), 0);

    const struct {
        const char* name;
        fs::path file;
        std::string error;
    } cases[] = {
        {"a FIFO without a writer", fifo, "Cannot read \"" + fifo.string() + "\": not a regular file"},
        {"a link to a device", zero, "Cannot read \"" + zero.string() + "\": not a regular file"},
        {"a file past the bound", huge, "Cannot read \"" + huge.string() + "\": larger than the 64 MiB read limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int answer = run_in_child(BOUNDED, [&] {
            auto text = read_text_file(c.file);
            return !text && text.error() == c.error ? 0 : 1;
        });
        EXPECT_EQ(answer, 0) << "-1: hung or ran out of memory; 1: wrong answer";
    }
}

TEST(BoundedRead, ReadsIntoTheCallersBufferReplacingWhatItHeld) {
    TempDir dir;
    const fs::path small = dir / "small.json", large = dir / "large.json";
    test_support::write_file(small, "{}");
    const std::string many(300'000, 'x');
    test_support::write_file(large, many);

    std::string buffer = "left over from the last file";
    ASSERT_TRUE(read_file_bytes_into(large, buffer));
    EXPECT_EQ(buffer, many);
    const auto capacity = buffer.capacity();
    ASSERT_TRUE(read_file_bytes_into(small, buffer));
    EXPECT_EQ(buffer, "{}");
    EXPECT_EQ(buffer.capacity(), capacity);

    auto missing = read_file_bytes_into(dir / "gone.json", buffer);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "Cannot read \"" + (dir / "gone.json").string() + "\": No such file or directory (os error 2)");
    EXPECT_TRUE(buffer.empty());
}

}  // namespace
