// Every real Aozora Bunko text through `scan` and `import --check` of the executable.
#include <gtest/gtest.h>

#include <regex>

#include "cli/subcommand_support.hpp"
#include "importer/import_file.hpp"
#include "json/value.hpp"
#include "support/corpus.hpp"
#include "support/temp_dir.hpp"
#include "text/newline.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::run_executable;

// One project serves all the texts, which works because each import here runs with --check and
// nothing is stored between rounds.
TEST(CliCorpus, ScanAndImportCheckEveryText) {
    OSTREL_SKIP_WITHOUT_CORPUS();
    test_support::TempDir dir;
    cli_test::make_project(dir / "project");
    std::size_t texts = 0;
    for (const auto& entry : fs::directory_iterator(OSTREL_CORPUS_DIR)) {
        // The comparison is exact, so a name ending in ".TXT" is passed over as well.
        if (entry.path().extension() != ".txt") continue;
        ++texts;
        SCOPED_TRACE(entry.path().filename().string());
        // Lines are counted in the decoded text, since the total that scan reports must match this
        // count.
        const auto text = importer::decode_import_bytes(test_support::read_file(entry.path())).text;
        const auto lines = text::newline::split_lines(text).size();

        auto scan = json::Value::parse(run_executable({"--json", "scan", "-f", entry.path().string()}).out);
        ASSERT_TRUE(scan["success"].get<bool>()) << scan.dump();
        EXPECT_EQ(scan["data"]["format"], "aozora");
        EXPECT_EQ(scan["data"]["total_lines"], lines);
        EXPECT_FALSE(scan["data"]["features"].empty());

        auto check = json::Value::parse(run_executable({"--json", "import", "-f", entry.path().string(), "-p",
                                                        (dir / "project").string(), "--check"})
                                            .out);
        if (check["success"].get<bool>()) {
            EXPECT_EQ(check["data"]["node_id"], "CHECK-ONLY");
            EXPECT_EQ(check["data"]["format"], "Aozora Bunko");
            continue;
        }
        // A refusal of the strict parse names the line it stopped at.
        const auto error = check["error"].get<std::string>();
        std::smatch line;
        ASSERT_TRUE(std::regex_search(error, line, std::regex("^Error importing file: Line ([0-9]+): "))) << error;
        const auto number = std::stoul(line[1].str());
        // Lines count from 1, so both 1 and the last line are allowed.
        EXPECT_GE(number, 1u);
        EXPECT_LE(number, lines);
    }
    // Without this an empty folder would pass with nothing checked.
    EXPECT_GT(texts, 0u);
}

}  // namespace
