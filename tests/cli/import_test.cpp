// `import` through the real executable: the lock around the importer, check mode, the
// feature report and its printed forms.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "cli/subcommand_support.hpp"
#include "json/value.hpp"
#include "lock/project_lock.hpp"
#include "support/fifo_rescue.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::expect_text_failure;
using cli_test::failure_json;
using lock::ProjectLock;
using test_support::run_executable;
using test_support::TempDir;
using test_support::write_file;

// Title line, author line, a blank line, then a body line with ruby and a page break. As plain
// UTF-8 this carries enough markup to be reported as "Aozora Bunko" without a --format option, and
// the tests below depend on that.
const std::string ANNOTATED = "題名\n著者\n\n吾輩《わがはい》は猫である。\n［＃改ページ］\n";

// Manuscripts are written beside the project, not inside it, so a snapshot of project_ taken with
// tree_of is not disturbed by the test's own input files.
class Import : public ::testing::Test {
protected:
    void SetUp() override { cli_test::make_project(project_); }
    // The default name makes two calls in one test return the same path. That is fine only when
    // the first run has ended before the second call, since both runs would read the same file.
    std::string file(const std::string& bytes, const std::string& name = "in.txt") {
        write_file(dir_ / name, bytes);
        return (dir_ / name).string();
    }
    // Lists whatever lies in nodes, whatever its name, so an empty result also rules out leftover
    // temporaries. The iterator throws if the folder is missing.
    std::vector<fs::path> node_files() const { return {fs::directory_iterator(project_ / "nodes"), {}}; }
    TempDir dir_;
    // Initialised from dir_, so it has to stay declared after it.
    fs::path project_ = dir_ / "project";
};

TEST_F(Import, CheckModeGivesTheGoldenReportAndWritesNothing) {
    const auto manuscript = file(cli_test::shift_jis_crlf(ANNOTATED));
    // Taken before the first run, while the project has no .lock yet; the comparison at the end
    // needs that.
    const auto before = cli_test::tree_of(project_);
    auto text = run_executable({"import", "--file", manuscript, "--project", project_.string(), "--check"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, cli_test::golden("import_check.txt"));
    EXPECT_EQ(text.err, "");
    // The same check with the short options and with --json after the subcommand; other tests put
    // --json before it, and both places have to work.
    auto json = run_executable({"import", "-f", manuscript, "-p", project_.string(), "--check", "--json"});
    EXPECT_EQ(json.out, cli_test::golden("import_check.json"));
    auto after = cli_test::tree_of(project_);
    // The lock file is the one trace a check may leave. Erasing exactly one entry proves that it
    // was made, and what remains must equal the snapshot from before both runs.
    EXPECT_EQ(after.erase(".lock"), 1u);
    EXPECT_EQ(after, before);
    cli_test::expect_lock_file_left_unlocked(project_);
}

// Only Vertical is unsupported; the importer counts nothing, so every row reads N/A.
TEST_F(Import, TheReportListsAllFeaturesInOrder) {
    auto envelope = json::Value::parse(
        run_executable({"--json", "import", "-f", file(ANNOTATED), "-p", project_.string(), "--check"}).out);
    const auto& features = envelope["data"]["features"];
    // An ASSERT, because the loop below runs to features.size() and indexes keys with it: a longer
    // report would read past the 25 names.
    ASSERT_EQ(features.size(), 25u);
    const char* keys[] = {"Body",        "Heading",         "Bold",     "Italic",    "Underline",  "Ruby",
                          "Color",       "BackgroundColor", "Image",    "Video",     "Vertical",   "Note",
                          "Indentation", "Gaiji",           "Kaeriten", "Alignment", "Warichu",    "PageBreak",
                          "Rule",        "Emphasis",        "SideLine", "FontSize",  "FontFamily", "Table",
                          "Box"};
    for (std::size_t i = 0; i < features.size(); ++i) {
        EXPECT_EQ(features[i]["key"], keys[i]);
        // The name is wrapped in std::string so that the text is compared; two bare character
        // pointers would be compared by address.
        EXPECT_EQ(features[i]["supported"], std::string(keys[i]) != "Vertical") << keys[i];
        // ANNOTATED does contain a ruby and a page break, and still their rows carry 0.
        EXPECT_EQ(features[i]["count"], 0);
    }
}

// Follows one import from the envelope to the disk, then runs a second one in the text form.
TEST_F(Import, AnImportWritesTheNodeAndNamesIt) {
    auto run = run_executable({"--json", "import", "-f", file(ANNOTATED), "-p", project_.string()});
    auto envelope = json::Value::parse(run.out);
    // Stops here on failure, since a failed envelope has null as its data and the lookups below
    // would have no node_id to read.
    ASSERT_TRUE(envelope["success"].get<bool>()) << run.out;
    const auto id = envelope["data"]["node_id"].get<std::string>();
    EXPECT_EQ(envelope["message"], "Success! Imported node ID: " + id);
    EXPECT_EQ(envelope["data"]["format"], "Aozora Bunko");
    // The id is the bind's node; its content went into one node file.
    std::vector<fs::path> binds(fs::directory_iterator(project_ / "binds"), {});
    // Must be exactly one before binds[0] is read; it also shows that the import added no second
    // bind file.
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_TRUE(json::Value::parse(test_support::read_file(binds[0]))["nodes"].contains(id));
    // Checked before the second import, which writes into the same project.
    EXPECT_EQ(node_files().size(), 1u);
    cli_test::expect_lock_file_left_unlocked(project_);

    // One line without markup in valid UTF-8, so the format falls back to Plain Text. The text
    // form puts the message first, then the indented format line, then the report.
    auto text = run_executable({"import", "-f", file("猫\n"), "-p", project_.string()});
    EXPECT_TRUE(text.out.starts_with("Success! Imported node ID: ")) << text.out << text.err;
    EXPECT_NE(text.out.find("\n  Format Used: Plain Text\n\n📊 Feature Support Report:\n"), std::string::npos);
}

// A killed import's temporaries go at the next import, as at the application's open; a young
// one may be a write still running. A check writes nothing and sweeps nothing.
TEST_F(Import, AnImportSweepsStaleTemporaries) {
    // Three cases: an old temporary in nodes, a fresh one beside it, and an old one in another
    // folder, which shows that the sweep is not limited to nodes.
    const fs::path stale = project_ / "nodes" / ".a.json.0123456789ab.tmp",
                   young = project_ / "nodes" / ".b.json.0123456789ab.tmp",
                   nested = project_ / "AssetMetadata" / ".c.json.0123456789ab.tmp";
    for (const auto& temporary : {stale, young, nested}) write_file(temporary, "torn");
    // Writing the files gave them the current time, so they are set back afterwards. The limit for
    // "stale" has to lie between the few moments young has existed and these five minutes.
    for (const auto& temporary : {stale, nested})
        fs::last_write_time(temporary, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    const auto manuscript = file(ANNOTATED);
    // The check has to come first: after a real import the stale file would be gone and its
    // survival could not be tested.
    run_executable({"import", "-f", manuscript, "-p", project_.string(), "--check"});
    EXPECT_TRUE(fs::exists(stale));
    auto run = run_executable({"--json", "import", "-f", manuscript, "-p", project_.string()});
    EXPECT_TRUE(json::Value::parse(run.out)["success"].get<bool>()) << run.out;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(nested));
    EXPECT_TRUE(fs::exists(young));
}

// One row of the table below. The name becomes the test's suffix, so it must be unique and made of
// letters, digits or underscores; format is the display name in the report, not the word given to
// --format.
struct EncodingCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> options;
    const char* format;
};

// Adds only the parameter interface, because Import already derives from ::testing::Test;
// TestWithParam would bring in that base a second time.
class ImportEncodings : public Import, public ::testing::WithParamInterface<EncodingCase> {};

// Converted text is always Aozora-style; valid UTF-8 only with markup or when asked.
TEST_P(ImportEncodings, ChooseTheFormat) {
    // Run as a check, so that the format is reported without a node being written.
    std::vector<std::string> words{"--json", "import",          "-f",     file(GetParam().bytes),
                                   "-p",     project_.string(), "--check"};
    // Extra options go after --check; for most rows there are none and the list stays as it is.
    words.insert(words.end(), GetParam().options.begin(), GetParam().options.end());
    auto envelope = json::Value::parse(run_executable(words).out);
    EXPECT_EQ(envelope["data"]["format"], GetParam().format) << envelope.dump();
}

// The same one-line text "猫" shows the rule: from UTF-16 it is reported as Aozora Bunko, from
// UTF-8 with a byte order mark as Plain Text. The last row has markup, yet the PLAINTEXT option
// wins over it.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportEncodings,
    ::testing::Values(EncodingCase{"ShiftJisCrLf", cli_test::shift_jis_crlf("猫\n犬\n"), {}, "Aozora Bunko"},
                      EncodingCase{"Utf16Le", cli_test::utf16_with_bom("猫\n", true), {}, "Aozora Bunko"},
                      EncodingCase{"Utf16Be", cli_test::utf16_with_bom("猫\n", false), {}, "Aozora Bunko"},
                      EncodingCase{"Utf8WithBom", cli_test::utf8_with_bom("猫\n"), {}, "Plain Text"},
                      EncodingCase{"Utf8WithBomAndMarkup", cli_test::utf8_with_bom(ANNOTATED), {}, "Aozora Bunko"},
                      EncodingCase{"FormatPassedOnUnchanged", ANNOTATED, {"--format", "PLAINTEXT"}, "Plain Text"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two stages can fail, reading the file and parsing its text, and both messages get the same
// "Error importing file: " prefix.
TEST_F(Import, ImporterFailuresArePrefixed) {
    const std::string missing = (dir_ / "missing.txt").string();
    expect_text_failure(
        run_executable({"import", "-f", missing, "-p", project_.string()}),
        "Error importing file: Cannot read \"" + missing + "\": No such file or directory (os error 2)");
    // The strict parse names the line it refused.
    EXPECT_EQ(run_executable({"--json", "import", "-f", file("題\nひらがな《よみ》"), "-p", project_.string()}).out,
              failure_json("Error importing file: Line 2: Found malformed Aozora ruby: ひらがな《よみ》"));
    // Looked at after both failures, so neither the unreadable file nor the refused text may have
    // left a node behind.
    EXPECT_TRUE(node_files().empty());
    cli_test::expect_lock_file_left_unlocked(project_);
}

// Opening a FIFO for reading normally blocks until a writer appears, which would leave the import
// waiting with the lock held. The kind of file has to be found out before that.
TEST_F(Import, AFifoOrADeviceIsRefusedUnread) {
    const fs::path fifo = dir_ / "fifo.txt", device = dir_ / "device.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A link to a device rather than the device itself, so the refusal must judge what the link
    // leads to.
    fs::create_symlink("/dev/null", device);
    test_support::FifoRescue rescue(fifo);
    for (const auto& source : {fifo, device}) {
        SCOPED_TRACE(source.string());
        // The envelope holds the text as JSON: its quotes escaped.
        const auto error = [&](const std::string& quote) {
            return "Error importing file: Cannot read " + quote + source.string() + quote + ": not a regular file";
        };
        // The text form runs a real import and the JSON form a check, so both modes are shown to
        // refuse the source.
        expect_text_failure(run_executable({"import", "-f", source.string(), "-p", project_.string()}), error("\""));
        EXPECT_EQ(run_executable({"--json", "import", "-f", source.string(), "-p", project_.string(), "--check"}).out,
                  failure_json(error("\\\"")));
    }
    EXPECT_TRUE(node_files().empty());
}

// Even a check needs the lock, so a missing folder fails there before the manuscript matters. The
// lock must not create the folder to make room for its file, as the last line verifies.
TEST_F(Import, AMissingProjectFailsAtTheLock) {
    const auto manuscript = file(ANNOTATED);
    expect_text_failure(run_executable({"import", "-f", manuscript, "-p", (dir_ / "absent").string(), "--check"}),
                        "Could not acquire project lock: \"" + (dir_ / "absent").string() +
                            "\": Failed to create lock file: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(dir_ / "absent"));
}

// A slip in --project names any folder: it is refused before the lock, the sweep or any write,
// and a file there named like a write temporary stays.
TEST_F(Import, AFolderThatIsNoProjectIsRefusedUntouched) {
    const fs::path notes = dir_ / "notes";
    write_file(notes / "deep" / ".x.0123456789ab.tmp", "mine");
    // Old enough that the sweep would delete it in a real project, as
    // AnImportSweepsStaleTemporaries shows; that it survives means the refusal came first.
    fs::last_write_time(notes / "deep" / ".x.0123456789ab.tmp",
                        fs::file_time_type::clock::now() - std::chrono::minutes(5));
    const auto before = cli_test::tree_of(notes);
    const auto manuscript = file(ANNOTATED);
    const std::string refusal = "\"" + notes.string() + "\" is not a project folder";
    expect_text_failure(run_executable({"import", "-f", manuscript, "-p", notes.string()}), refusal);
    expect_text_failure(run_executable({"import", "-f", manuscript, "-p", notes.string(), "--check"}), refusal);
    EXPECT_EQ(cli_test::tree_of(notes), before);
    // The one entry is "deep".
    EXPECT_EQ(std::distance(fs::directory_iterator(notes), {}), 1) << "no .lock, no folders";
}

// Only a file names a project: a folder or a dangling link of that name does not.
TEST_F(Import, AProjectFileThatIsNoFileIsNoProject) {
    const auto manuscript = file(ANNOTATED);
    // std::function gives the two lambdas a common type, so they can share one vector.
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> cases = {
        {"a folder", [](const fs::path& place) { fs::create_directories(place); }},
        {"a dangling link", [](const fs::path& place) { fs::create_symlink("gone.json", place); }},
    };
    for (const auto& [name, lay_down] : cases) {
        SCOPED_TRACE(name);
        const fs::path folder = dir_ / name;
        fs::create_directories(folder);
        lay_down(folder / "project.json.zarn");
        expect_text_failure(run_executable({"import", "-f", manuscript, "-p", folder.string()}),
                            "\"" + folder.string() + "\" is not a project folder");
        // The one entry is the false project file that lay_down made.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1) << "no .lock, no folders";
    }
}

TEST_F(Import, AHeldProjectRefusesEvenACheck) {
    const auto manuscript = file(ANNOTATED);
    // Held by the test's own process while the executable runs as another. The variable has to
    // stay in scope through both runs.
    auto held = ProjectLock::acquire(project_);
    ASSERT_TRUE(held);
    // Taken after the lock, so .lock is in both snapshots and need not be erased before comparing.
    const auto before = cli_test::tree_of(project_);
    expect_text_failure(run_executable({"import", "-f", manuscript, "-p", project_.string()}),
                        cli_test::held_lock(project_));
    EXPECT_EQ(run_executable({"import", "-f", manuscript, "-p", project_.string(), "--check", "--json"}).out,
              failure_json(cli_test::held_lock(project_, true)));
    EXPECT_EQ(cli_test::tree_of(project_), before);
}

}  // namespace
