// `scan` through the real executable: decoding, line split, lock, issue patterns and the
// exact printed forms.
#include <gtest/gtest.h>

#include "cli/subcommand_support.hpp"
#include "json/value.hpp"
#include "lock/project_lock.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::expect_text_failure;
using cli_test::failure_json;
using cli_test::golden;
using lock::ProjectLock;
using test_support::ProcessRun;
using test_support::run_executable;
using test_support::TempDir;
using test_support::write_file;

// Recognised notations on every line but three: a forward reference whose quoted text holds
// two notes and a ruby the tokenizer left alone, a line of leftovers behind ideographic
// spaces, and brackets that never close (no issue).
const std::string MANUSCRIPT =
    "羅生門\n"
    "［＃「一」は大見出し］\n"
    "　［＃「［＃甲］［＃乙］《丙》」に傍点］\n"
    "下人《げにん》が［＃ここから２字下げ］\n"
    "［＃ここで字下げ終わり］［＃改ページ］※［＃米印］\n"
    "　　と《あ》の［＃未知］［＃２字下げ］\n"
    "閉じない《 と ［＃ のまま\n"
    "［＃「二」は中見出し］［＃地付き］［＃割り注］注［＃割り注終わり］\n"
    "［＃挿絵（fig.png）入る］一［＃（レ）］［＃区切り線］\n"
    "［＃「三」は小見出し］\n";

// `bytes` is a std::string, not a C string, because the UTF-16 forms hold zero bytes: each "\n" is
// stored there as 0A 00 or 00 0A.
struct EncodingCase {
    const char* name;
    std::string bytes;
};

class ScanEncodings : public ::testing::TestWithParam<EncodingCase> {
protected:
    // gtest builds a new fixture for each test, so no encoding sees the file or lock that another
    // one left.
    TempDir dir_;
};

// One manuscript in every encoding scans to the same result, byte for byte in both modes.
TEST_P(ScanEncodings, GiveTheGoldenOutput) {
    const auto file = (dir_ / "manuscript.txt").string();
    // The file name is the same for each encoding and no option names one, so the program has only
    // the bytes to tell them apart.
    write_file(file, GetParam().bytes);
    const ProcessRun text = run_executable({"scan", "--file", file});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, golden("scan_manuscript.txt"));
    EXPECT_EQ(text.err, "");
    // This run also covers the other spellings: the global flag ahead of the subcommand, and the
    // short form of --file.
    const ProcessRun json = run_executable({"--json", "scan", "-f", file});
    EXPECT_EQ(json.out, golden("scan_manuscript.json"));
    EXPECT_EQ(json.err, "");
    // The two flags change nothing.
    EXPECT_EQ(run_executable({"scan", "-f", file, "--verbose", "--issues"}).out, text.out);
    // The folder holds no "project.json.zarn", so a scan here must leave no lock file.
    EXPECT_FALSE(fs::exists(dir_ / ".lock"));
}

// All five cases share two golden files, so a change to MANUSCRIPT or to the printed form means
// renewing both. The Shift_JIS case has CR LF line ends and must still match, so no "\r" may reach
// the output. The byte-order mark does not show either, as the first line is no issue and its
// content is not printed.
INSTANTIATE_TEST_SUITE_P(Manuscript, ScanEncodings,
                         ::testing::Values(EncodingCase{"Utf8", MANUSCRIPT},
                                           EncodingCase{"Utf8WithBom", cli_test::utf8_with_bom(MANUSCRIPT)},
                                           EncodingCase{"ShiftJisCrLf", cli_test::shift_jis_crlf(MANUSCRIPT)},
                                           EncodingCase{"Utf16Le", cli_test::utf16_with_bom(MANUSCRIPT, true)},
                                           EncodingCase{"Utf16Be", cli_test::utf16_with_bom(MANUSCRIPT, false)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs the executable on bytes written to a fresh folder. Both helpers leave the whole run in
// `last_`, so a test can look at stderr or search the output again afterwards; the next run
// replaces it.
class Scan : public ::testing::Test {
protected:
    // The data of the JSON envelope of a scan of `bytes` written to `name`.
    json::Value data_of(const std::string& bytes, std::vector<std::string> options = {},
                        const std::string& name = "in.txt") {
        write_file(dir_ / name, bytes);
        std::vector<std::string> words{"--json", "scan", "-f", (dir_ / name).string()};
        // Extra options go behind the file, as in {"--format", "zarn"}.
        words.insert(words.end(), options.begin(), options.end());
        last_ = run_executable(words);
        auto envelope = json::Value::parse(last_.out);
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile
        // in a function that returns one.
        EXPECT_TRUE(envelope["success"].get<bool>()) << last_.out;
        return envelope["data"];
    }
    // Demands an empty stderr, so a run that should print a warning cannot go through here. The
    // exit status is left to the caller, in `last_`.
    std::string text_of(const std::string& bytes, const std::string& name = "in.txt") {
        write_file(dir_ / name, bytes);
        last_ = run_executable({"scan", "-f", (dir_ / name).string()});
        EXPECT_EQ(last_.err, "");
        return last_.out;
    }
    TempDir dir_;
    ProcessRun last_;
};

// `format` and `lines` are the values expected in the JSON data; no --format is passed for these
// cases.
struct LineCase {
    const char* name;
    std::string bytes;
    const char* format;
    std::uint64_t lines;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one Scan already has.
class ScanLines : public Scan, public ::testing::WithParamInterface<LineCase> {};

// Only "\n" ends a line; the format follows the bytes when --format is absent.
TEST_P(ScanLines, CountAndFormat) {
    auto data = data_of(GetParam().bytes);
    EXPECT_EQ(data["format"], GetParam().format);
    EXPECT_EQ(data["total_lines"], GetParam().lines);
}

// A final line feed closes the last line and opens no new one: "a\nb\n" and "a\nb" both count 2.
// The last three cases hold no notation and still expect "aozora"; none of them is valid UTF-8.
// The UTF-16 bytes need the explicit length 8, or the string would end at the zero after "a".
// Their literal is split because "\xFE" followed directly by "a" would be read as one longer hex
// escape.
INSTANTIATE_TEST_SUITE_P(Inputs, ScanLines,
                         ::testing::Values(LineCase{"Empty", "", "plaintext", 0},
                                           LineCase{"NoFinalLineFeed", "a\nb", "plaintext", 2},
                                           LineCase{"FinalLineFeedAddsNoLine", "a\nb\n", "plaintext", 2},
                                           LineCase{"CrLfCountsAsLf", "a\r\nb\r\n", "plaintext", 2},
                                           LineCase{"LoneCrIsNoLineEnd", "a\rb\rc\r", "plaintext", 1},
                                           LineCase{"BlankLinesCount", "\n\n\n", "plaintext", 3},
                                           LineCase{"RubyMarksAozora", "一\n吾輩《わがはい》", "aozora", 2},
                                           LineCase{"AnnotationMarksAozora", "［＃改ページ］", "aozora", 1},
                                           LineCase{"ShiftJisWithoutMarkup", "\x94\x4C\r\n\x94\x4C", "aozora", 2},
                                           LineCase{"Utf16WithoutMarkup",
                                                    std::string("\xFF\xFE"
                                                                "a\0\n\0b\0",
                                                                8),
                                                    "aozora", 2},
                                           LineCase{"OneHighByte", "\x80", "aozora", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Plain text has no "Features Detected:" heading, while the line with the check mark is printed in
// both formats.
TEST_F(Scan, AnEmptyFileIsPlainTextWithoutFeaturesHeading) {
    EXPECT_EQ(text_of(""),
              "Scanned as Plain Text (no validation)\nScan Summary:\n  Total Lines: 0\n\n"
              "✅ No obvious formatting issues found.\n"
              "--------------------------------------------------\n");
    // Nothing found is an empty object and an empty array, not null or a missing key. Comparing
    // the dump also fixes the order of the keys.
    EXPECT_EQ(data_of("").dump(), R"({"format":"plaintext","total_lines":0,"features":{},"issues":[]})");
}

// The bytes 82 A0 are one Shift_JIS character and not valid UTF-8, so the file is scanned as
// annotated text although it has no notation. The heading then stands with nothing below it.
TEST_F(Scan, AnnotatedTextWithoutFeaturesStillHasTheHeading) {
    EXPECT_EQ(text_of("\x82\xA0\r\n"),
              "No obvious formatting issues found.\nScan Summary:\n  Total Lines: 1\n  Features Detected:\n\n"
              "✅ No obvious formatting issues found.\n"
              "--------------------------------------------------\n");
}

// Both heading sizes fall under the one key "Heading", and the lines add up: 1 + 1 + 1 = 3.
TEST_F(Scan, CountsSpanTheWholeFile) {
    auto data = data_of("［＃「一」は中見出し］\n［＃「二」は中見出し］\n［＃「三」は大見出し］\n");
    EXPECT_EQ(data["features"].dump(), R"({"Heading":3})");
}

// In the source the order is 甲, 乙, 丙; the messages give the notes 甲 and 丙 first and the ruby 乙
// last. All three belong to one line and so make one issue.
TEST_F(Scan, ThePlainTextLeftoversOfOneTokenComeNotesFirst) {
    auto data = data_of("前［＃「［＃甲］《乙》［＃丙］」に傍線］後\n");
    ASSERT_EQ(data["issues"].size(), 1u);
    EXPECT_EQ(data["issues"][0]["messages"].dump(),
              R"(["Unparsed Note: ［＃甲］","Unparsed Note: ［＃丙］","Unparsed Ruby: 《乙》"])");
}

// The leftover ruby is there to make the line an issue, since the JSON shows the content of issue
// lines only.
TEST_F(Scan, AUtf8ByteOrderMarkStaysInTheFirstLine) {
    auto data = data_of("\xEF\xBB\xBFと《あ》\n");
    EXPECT_EQ(data["issues"][0]["content"], "\xEF\xBB\xBFと《あ》");
}

// Issue lines as the text form lists them: four-digit numbers that grow when they must,
// content trimmed of white space at both ends (JSON keeps it), and one "lines" for one line.
TEST_F(Scan, ListsUpToTenIssuesWithPaddedNumbers) {
    std::string bytes;
    for (int line = 1; line <= 12345; ++line) {
        bytes += line == 7 ? "\u3000 と《あ》\u3000\t" : line == 12345 ? "と《い》" : "本文";
        bytes += '\n';
    }
    EXPECT_EQ(text_of(bytes),
              "Found 2 lines with potential issues.\nScan Summary:\n  Total Lines: 12345\n  Features Detected:\n\n"
              "⚠️  Potential Issues Found: 2 lines with unparsed tags detected.\n"
              "  Line 0007: と《あ》\n      ⚠️  Unparsed Ruby: 《あ》\n"
              "  Line 12345: と《い》\n      ⚠️  Unparsed Ruby: 《い》\n"
              "--------------------------------------------------\n");
    EXPECT_EQ(data_of(bytes)["issues"][0]["content"], "\u3000 と《あ》\u3000\t");
    EXPECT_TRUE(text_of("と《あ》").starts_with("Found 1 lines with potential issues.\n"));
    // Searches the output of the text_of call just above, which is still in `last_`.
    EXPECT_NE(last_.out.find("Potential Issues Found: 1 lines with"), std::string::npos);
}

// Ten is the limit for listing. One more issue drops the whole list for a hint, rather than
// showing the first ten.
TEST_F(Scan, TenIssuesAreListedElevenAreNot) {
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += "と《あ》\n";
    // The dashes right behind the tenth entry show that nothing follows the list.
    const std::string listed = text_of(ten);
    EXPECT_NE(listed.find("  Line 0010: と《あ》\n      ⚠️  Unparsed Ruby: 《あ》\n---"), std::string::npos)
        << listed;
    EXPECT_EQ(listed.find("truncated"), std::string::npos);
    EXPECT_EQ(text_of(ten + "と《あ》\n"),
              "Found 11 lines with potential issues.\nScan Summary:\n  Total Lines: 11\n  Features Detected:\n\n"
              "⚠️  Potential Issues Found: 11 lines with unparsed tags detected.\n"
              "    (Output truncated. Use --json to see all 11 issues)\n"
              "--------------------------------------------------\n");
    // The limit belongs to the text form; JSON carries all eleven.
    EXPECT_EQ(data_of(ten + "と《あ》\n")["issues"].size(), 11u);
}

// `file` matters for its extension, `scanned_as` is the format reported back, and `warning` is the
// exact stderr text.
struct FormatCase {
    const char* name;
    const char* file;
    const char* format;
    const char* scanned_as;
    const char* warning;  // empty: none
};

class ScanFormatOption : public Scan, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ScanFormatOption, LowercasedAndCheckedAgainstTheExtension) {
    const auto& c = GetParam();
    auto data = data_of("と《あ》\n", {"--format", c.format}, c.file);
    EXPECT_EQ(data["format"], c.scanned_as);
    // The same line is an issue in every format but plaintext, where leftovers are not looked for.
    // An unknown name such as "plain" therefore gives one issue.
    EXPECT_EQ(data["issues"].size(), std::string(c.scanned_as) == "plaintext" ? 0u : 1u);
    // data_of has already checked "success", so a warning does not turn the run into a failure.
    EXPECT_EQ(last_.err, c.warning);
}

// The extension check goes by the format as typed: "PLAINTEXT" on a.md is silent, "plaintext" on
// a.md warns. The extension itself is compared without regard to case, so a.TXT fits aozora. For
// std::filesystem a name like ".hidden" is all stem, hence the empty extension in the last
// warning.
INSTANTIATE_TEST_SUITE_P(
    Values, ScanFormatOption,
    ::testing::Values(FormatCase{"CapitalsSkipTheCheck", "a.md", "PLAINTEXT", "plaintext", ""},
                      FormatCase{"UnknownFormatScansAnnotated", "a.md", "plain", "plain", ""},
                      FormatCase{"ZarnOnTxt", "a.txt", "zarn", "zarn",
                                 "⚠️  Warning: Expected extension [\"zarn\", \"json\"], but found 'txt'\n"},
                      FormatCase{"CapitalExtensionFits", "a.TXT", "aozora", "aozora", ""},
                      FormatCase{"PlaintextOnMd", "a.md", "plaintext", "plaintext",
                                 "⚠️  Warning: Expected extension [\"txt\"], but found 'md'\n"},
                      FormatCase{"NoExtension", ".hidden", "aozora", "aozora",
                                 "⚠️  Warning: Expected extension [\"txt\"], but found ''\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameterized cases run with --json; here stdout must still begin with its usual first line,
// with no warning mixed in.
TEST_F(Scan, TheWarningGoesToStderrAlsoInTextMode) {
    write_file(dir_ / "a.md", "と《あ》");
    auto run = run_executable({"scan", "-f", (dir_ / "a.md").string(), "--format", "aozora"});
    EXPECT_EQ(run.err, "⚠️  Warning: Expected extension [\"txt\"], but found 'md'\n");
    EXPECT_TRUE(run.out.starts_with("Found 1 lines with potential issues.\nScan Summary:\n"));
}

// Two ways to fail: a path that does not exist, and a folder given as the file. The error number
// of the system is part of the message in both.
TEST_F(Scan, AFileThatCannotBeReadFails) {
    const std::string missing = (dir_ / "missing.txt").string();
    expect_text_failure(run_executable({"scan", "-f", missing}),
                        "Error reading file: Cannot read \"" + missing + "\": No such file or directory (os error 2)");
    // The envelope holds the quotes escaped.
    EXPECT_EQ(run_executable({"scan", "-f", dir_.path().string(), "--json"}).out,
              failure_json("Error reading file: Cannot read \\\"" + dir_.path().string() +
                           "\\\": Is a directory (os error 21)"));
}

// The lock is taken only on a folder holding "project.json.zarn": the file's own folder for
// a ".zarn" file, else the folder above the file's folder.
class ScanLock : public ::testing::Test {
protected:
    void SetUp() override {
        cli_test::make_project(project_);
        write_file(node_, R"({"type": "root", "data": []})");
    }
    TempDir dir_;
    // Default member initializers run in the order of declaration, so `dir_` must stay above
    // `project_`, and `project_` above `node_`.
    fs::path project_ = dir_ / "project";
    fs::path node_ = project_ / "nodes" / "n.json";
};

// The file lies in "nodes", which holds no project file, so the lock goes to the folder above. The
// lock file stays behind after the run, but free.
TEST_F(ScanLock, ANodeFileLocksItsProject) {
    auto run = run_executable({"scan", "-f", node_.string()});
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "Scanned as Plain Text (no validation)");
    cli_test::expect_lock_file_left_unlocked(project_);
    EXPECT_FALSE(fs::exists(project_ / "nodes" / ".lock"));
}

TEST_F(ScanLock, AHeldProjectRefusesBothCandidates) {
    // Held by this process until the test ends, while the scans run in others. Without it the
    // refusals below would prove nothing, hence the ASSERT.
    auto held = ProjectLock::acquire(project_);
    ASSERT_TRUE(held);
    expect_text_failure(run_executable({"scan", "-f", node_.string()}), cli_test::held_lock(project_));
    // A ".zarn" file looks to its own folder, the node file above to the folder over its own; both
    // arrive at the same project.
    EXPECT_EQ(run_executable({"--json", "scan", "-f", (project_ / "project.json.zarn").string()}).out,
              failure_json(cli_test::held_lock(project_, true)));
    // Refused before reading: a missing file fails on the lock, not on the read.
    expect_text_failure(run_executable({"scan", "-f", (project_ / "nodes" / "absent.txt").string()}),
                        cli_test::held_lock(project_));
}

// For a.txt the candidate is "loose", for b.zarn it is "deeper"; neither holds
// "project.json.zarn".
TEST_F(ScanLock, OtherFoldersGetNoLockFile) {
    write_file(dir_ / "loose" / "deeper" / "a.txt", "本文");
    write_file(dir_ / "loose" / "deeper" / "b.zarn", "{}");
    EXPECT_EQ(run_executable({"scan", "-f", (dir_ / "loose" / "deeper" / "a.txt").string()}).status, 0);
    EXPECT_EQ(run_executable({"scan", "-f", (dir_ / "loose" / "deeper" / "b.zarn").string()}).status, 0);
    // A bare name has the empty path as its parent, which is no folder.
    write_file(dir_ / "bare.txt", "本文");
    // The second argument is the working directory, which lets the bare name resolve.
    auto bare = run_executable({"scan", "-f", "bare.txt"}, dir_.path());
    EXPECT_TRUE(bare.out.starts_with("Scanned as Plain Text")) << bare.err;
    // The walk also covers the project made in SetUp, which no scan in this test touches.
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
        EXPECT_NE(entry.path().filename(), ".lock") << entry.path();
}

}  // namespace
