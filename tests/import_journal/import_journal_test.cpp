#include "import_journal/import_journal.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// A note that cannot be written is refused with the note's name, as every write of a project's
// own files names its file.
TEST(ImportJournal, NoteThatCannotBeWrittenNamesItsFile) {
    TempDir project;
    fs::create_directory(project.path() / ".import-b1.json");
    auto noted = import_journal::note(project.path(), {"b1", {"a1"}, "奥付", {}});
    ASSERT_FALSE(noted);
    EXPECT_TRUE(noted.error().starts_with("Cannot write \".import-b1.json\": ")) << noted.error();
    EXPECT_TRUE(fs::is_directory(project.path() / ".import-b1.json"));
}

}  // namespace
