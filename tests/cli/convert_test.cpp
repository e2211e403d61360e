// `convert` through the real executable: the decodings, the outputs and renderings, the
// extension warnings, the failures, the momentary project lock of node files, and the corpus.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/subcommand_support.hpp"
#include "importer/formats/aozora/notation_characters.hpp"
#include "json/value.hpp"
#include "lock/project_lock.hpp"
#include "support/corpus.hpp"
#include "support/process.hpp"
#include "support/project_folder.hpp"
#include "support/temp_dir.hpp"
#include "text/encoding/encoding.hpp"
#include "text/utf8.hpp"

namespace {

namespace fs = std::filesystem;
using lock::ProjectLock;
using test_support::ProcessRun;
using test_support::read_file;
using test_support::run_executable;
using test_support::TempDir;
using test_support::write_file;
using Strings = std::vector<std::string>;

// Standard output of a text-mode run that succeeds: the message stands on two lines, and the tests
// compare the whole stream, so a run that printed it once would fail them.
constexpr const char* SUCCESS_TEXT = "Conversion successful.\nConversion successful.\n";
constexpr const char* UTF8_BOM = "\xEF\xBB\xBF";

// Reads a file of the convert fixtures as raw bytes. The tests use these files both as inputs and
// as expected outputs, so editing one can change a source and the result it is held against at the
// same time.
std::string golden(const std::string& name) {
    return read_file(fs::path(OSTREL_FIXTURES_DIR) / "cli" / "convert" / name);
}

// Puts "\r" before each "\n", so "a\nb" becomes "a\r\nb". The text must have bare line feeds to
// begin with: one that already has "\r\n" would come out with "\r\r\n".
std::string with_crlf(std::string_view text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// The UTF-16 code units of a UTF-8 text, with the byte-order mark of the chosen order first.
std::string utf16_with_bom(std::string_view utf8, bool big_endian) {
    std::string out;
    // Appends one 16-bit unit as two bytes in the chosen order. For the mark 0xFEFF that gives FE
    // FF in big-endian order and FF FE in little-endian, which is how a reader tells the two
    // apart.
    auto unit = [&](char16_t u) {
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        out += big_endian ? std::string{high, low} : std::string{low, high};
    };
    unit(0xFEFF);
    // The loop header has no step: the index moves on by the number of bytes the decoder says the
    // sequence took, so one pass handles one character and not one byte.
    for (std::size_t i = 0; i < utf8.size();) {
        const auto sequence = text::utf8::decode(utf8, i);
        i += sequence.length;
        char32_t c = sequence.code_point;
        if (c < 0x10000) {
            unit(static_cast<char16_t>(c));
        } else {
            // Code points from U+10000 up need a surrogate pair. For U+20BB7 the subtraction
            // leaves 0x10BB7; its upper bits 0x42 give 0xD842 and its lower ten bits 0x3B7 give
            // 0xDFB7.
            c -= 0x10000;
            unit(static_cast<char16_t>(0xD800 + (c >> 10)));
            unit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    return out;
}

// Renders the text as a JSON string, quotes and escapes included, so that paths and messages can
// be pasted straight into the hand-written envelopes below.
std::string json_text(const std::string& text) { return json::Value(text).dump(); }

// Builds the expected success envelope as literal text instead of through a JSON object, which
// pins the order of the keys, the two-space indent and the final line end. The last argument is
// pasted in unescaped: it must already be JSON, either null or a quoted string.
std::string success_json(const std::string& input, const std::string& output, const std::string& from,
                         const std::string& to, const std::string& check_result_json) {
    return "{\n  \"success\": true,\n  \"message\": \"Conversion successful.\",\n  \"data\": {\n    \"input\": " +
           json_text(input) + ",\n    \"output\": " + json_text(output) + ",\n    \"from\": " + json_text(from) +
           ",\n    \"to\": " + json_text(to) + ",\n    \"check_result\": " + check_result_json +
           "\n  },\n  \"error\": null\n}\n";
}

// The failure counterpart: the same four keys in the same order, with null for the message and the
// data. The error is passed as plain text and gets its quotes and escapes here.
std::string convert_failure_json(const std::string& error) {
    return "{\n  \"success\": false,\n  \"message\": null,\n  \"data\": null,\n  \"error\": " + json_text(error) +
           "\n}\n";
}

// Runs the executable once with the short path options, and puts the extra words after everything
// else. Nothing is checked here: the caller gets the exit status and both streams and must judge
// them.
ProcessRun convert(const fs::path& input, const fs::path& output, const std::string& from, const std::string& to,
                   Strings extra = {}) {
    Strings words{"convert", "-i", input.string(), "-o", output.string(), "--from", from, "--to", to};
    words.insert(words.end(), extra.begin(), extra.end());
    return run_executable(words);
}

// ---------------------------------------------------------------------------------------------
// Decoding: every encoding of the same manuscript gives the same export.

struct DecodingCase {
    const char* name;
    std::string bytes;
    std::string exported;
};

// GoogleTest finds this overload through the parameter's type and uses it when it prints a
// parameter. Without it, a failing case would be shown as a dump of the struct's bytes instead of
// its name. The other case structs have one for the same reason.
void PrintTo(const DecodingCase& c, std::ostream* out) { *out << c.name; }

// The first five cases wrap one manuscript in different encodings and line ends, so four of them
// share one expected export and the marked UTF-8 case adds only its mark. The manuscript fixture
// must stay representable in Shift_JIS, since the encoder's result is dereferenced unchecked. The
// last two cases are malformed bytes with expected texts of their own.
std::vector<DecodingCase> decoding_cases() {
    const std::string source = golden("manuscript.txt");
    const std::string exported = golden("manuscript.aozora.txt");
    return {
        {"utf8", source, exported},
        // The mark stays in the text the parser reads, so it opens the first line of the export.
        {"utf8_with_bom", UTF8_BOM + source, UTF8_BOM + exported},
        {"shift_jis_crlf", *text::encoding::encode_shift_jis(with_crlf(source)), exported},
        {"utf16le_with_bom", utf16_with_bom(source, false), exported},
        {"utf16be_with_bom_crlf", utf16_with_bom(with_crlf(source), true), exported},
        // Not UTF-8 after its mark: the rest is read as UTF-8 with replacement.
        {"broken_utf8_after_bom", std::string(UTF8_BOM) + "\xFF" + "あ", "\uFFFDあ"},
        // Too short for a mark: Shift_JIS, whose lone lead byte is malformed.
        {"one_lead_byte", "\x82", "\uFFFD"},
    };
}

class ConvertDecoding : public ::testing::TestWithParam<DecodingCase> {};

// Source and target are the same notation, so a difference in the written file comes from the
// decoding or the line ends and not from a change of format. The input is named ".txt" because
// another extension would put a warning on standard error, which must be empty here.
TEST_P(ConvertDecoding, ExportsTheSameManuscript) {
    TempDir dir;
    write_file(dir / "in.txt", GetParam().bytes);
    const auto run = convert(dir / "in.txt", dir / "out.txt", "aozora", "aozora");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, SUCCESS_TEXT);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(dir / "out.txt"), GetParam().exported);
}

// The lambda makes the case name part of the test name. GoogleTest accepts just ASCII letters,
// digits and underscores there and wants the names unique within one instantiation, which a new
// case has to respect.
INSTANTIATE_TEST_SUITE_P(Convert, ConvertDecoding, ::testing::ValuesIn(decoding_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Sources, targets and ruby styles: the written file.

struct OutputCase {
    const char* name;
    const char* fixture;
    std::string from;
    std::string to;
    Strings extra;
    std::string expected;
};

void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

std::vector<OutputCase> output_cases() {
    const std::string exported = golden("manuscript.aozora.txt");
    // The expected text for a plain source is computed from the fixture with the importer's own
    // escaping function, so it follows that function if the escaping changes. The function appends
    // to its second argument, which therefore starts out empty.
    std::string plain;
    importer::formats::aozora::append_notation_escaped(golden("manuscript.txt"), plain);
    plain.pop_back();  // the exporter drops the final line end
    // Derives the expected export of another ruby style from the default one by swapping a single
    // passage, the first match. If the passage is not in the golden file, find gives npos and
    // replace throws std::out_of_range, so the golden file and the passage must be edited
    // together.
    auto restyled = [&](std::string_view from, std::string_view to) {
        std::string out = exported;
        out.replace(out.find(from), from.size(), to);
        return out;
    };
    return {
        {"aozora_to_rtf", "manuscript.txt", "aozora", "rtf", {}, golden("manuscript.rtf")},
        {"node_file_to_aozora", "node.json", "moxil", "aozora", {}, golden("node.aozora.txt")},
        // Plain text keeps the markup as words; the exporter writes the notation's characters in
        // them as their annotations, so that they read back as the same words.
        {"plain_to_aozora", "manuscript.txt", "plain", "aozora", {}, plain},
        {"any_other_source_is_plain", "manuscript.txt", "markdown", "aozora", {}, plain},
        {"ruby_style_named",
         "manuscript.txt",
         "aozora",
         "aozora",
         {"--ruby-style", "narou_parentheses_full"},
         restyled("｜下人《げにん》が、｜羅生門《らしょうもん》", "下人（げにん）が、羅生門（らしょうもん）")},
        {"ruby_style_unknown_is_aozora", "manuscript.txt", "aozora", "aozora", {"--ruby-style", "furigana"}, exported},
        {"ruby_style_in_capitals_is_unknown",
         "manuscript.txt",
         "aozora",
         "aozora",
         {"--ruby-style", "NAROU_PARENTHESES_FULL"},
         exported},
    };
}

class ConvertOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(ConvertOutput, WritesTheExport) {
    const auto& c = GetParam();
    TempDir dir;
    // The fixture is copied under its own name, which keeps ".txt" for the notation source and
    // ".json" for the node file. The output is "out.txt" for the RTF case too: that target gives
    // no extension warning, so standard error can be expected empty throughout.
    write_file(dir / c.fixture, golden(c.fixture));
    const auto run = convert(dir / c.fixture, dir / "out.txt", c.from, c.to, c.extra);
    EXPECT_EQ(run.out, SUCCESS_TEXT);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(dir / "out.txt"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Convert, ConvertOutput, ::testing::ValuesIn(output_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Convert, ReplacesTheWholeContentOfAnExistingOutput) {
    TempDir dir;
    write_file(dir / "in.txt", "短い");
    // The old content is far longer than the new one, 10,000 bytes against 6. Writing over the
    // start of the file without cutting it would leave a tail of "x", which the comparison of the
    // whole file shows.
    write_file(dir / "out.txt", std::string(10'000, 'x'));
    EXPECT_EQ(convert(dir / "in.txt", dir / "out.txt", "aozora", "aozora").out, SUCCESS_TEXT);
    EXPECT_EQ(read_file(dir / "out.txt"), "短い");
}

TEST(Convert, InvalidUtf8InANodeFileBecomesReplacementCharacters) {
    TempDir dir;
    // The lone byte 0xFF is not valid in UTF-8 at any position. The escape in the literal ends
    // before "z" because "z" is no hexadecimal digit; a following letter from "a" to "f" would be
    // taken into the escape.
    write_file(dir / "n.json",
               "{\"content\": {\"type\": \"paragraph\", \"data\": [{\"type\": \"text\", \"data\": \"a\xFFz\"}]}}");
    EXPECT_EQ(convert(dir / "n.json", dir / "out.txt", "moxil", "aozora").out, SUCCESS_TEXT);
    EXPECT_EQ(read_file(dir / "out.txt"), "a\uFFFDz");
}

// ---------------------------------------------------------------------------------------------
// The round-trip verdict, whole envelopes byte for byte.

struct VerdictCase {
    const char* name;
    std::string source;
    std::string from;
    std::string to;
    bool check;
    // Pasted into the expected envelope as it stands, so a verdict carries its own JSON quotes and
    // doubled escapes, and the lack of one is written as null.
    std::string check_result_json;
    // The default lets a case leave this out. It holds options beyond the two the test itself
    // adds, such as a ruby style.
    Strings options = {};
};

void PrintTo(const VerdictCase& c, std::ostream* out) { *out << c.name; }

class ConvertVerdict : public ::testing::TestWithParam<VerdictCase> {};

// A failed verification is still a successful conversion: the status is 0, "success" is true, and
// the failure shows up just in the text of "check_result". The cases with a failing round trip
// therefore go through the same expectations as the others.
TEST_P(ConvertVerdict, InTheJsonEnvelope) {
    const auto& c = GetParam();
    TempDir dir;
    const fs::path input = dir / "in.txt", output = dir / "out.txt";
    write_file(input, c.source);
    Strings extra{"--json"};
    if (c.check) extra.push_back("--check");
    extra.insert(extra.end(), c.options.begin(), c.options.end());
    const auto run = convert(input, output, c.from, c.to, extra);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, success_json(input.string(), output.string(), c.from, c.to, c.check_result_json));
    EXPECT_EQ(run.err, "");
    // Also a failed round trip leaves its output.
    EXPECT_TRUE(fs::is_regular_file(output));
}

// The counts are those of the exported text without its final line end: "日本語\n" gives 3, not 4.
// The check needs the notation on both sides, so the last two cases ask for it and still expect
// null, the same value as a run without the option.
INSTANTIATE_TEST_SUITE_P(
    Convert, ConvertVerdict,
    ::testing::Values(
        // Characters, not bytes: three CJK characters are 9 bytes.
        VerdictCase{"counts_characters", "日本語\n", "aozora", "aozora", true,
                    "\"Re-import successful. Exported Length: 3 chars\""},
        VerdictCase{"whole_manuscript", golden("manuscript.txt"), "aozora", "aozora", true,
                    "\"Re-import successful. Exported Length: 150 chars\""},
        // A heading's words in another notation's ruby come back as a ruby: its section's title changes.
        VerdictCase{
            "failed_round_trip_still_succeeds", "［＃「東京（とうきょう）の駅」は中見出し］\n", "aozora", "aozora",
            true,
            "\"Verification re-import failed: The re-import gave section 1 \\\"東京（とうきょう）の駅\\\" (level 2) "
            "as \\\"東京の駅\\\" (level 2)\""},
        // A reading that holds "《" is written with its annotation for it, and comes back.
        VerdictCase{"a_reading_holding_the_notations_characters_comes_back", "僕は[[rb:漢字 > か《ん]]と答えた。\n",
                    "aozora", "aozora", true, "\"Re-import successful. Exported Length: 33 chars\""},
        // The re-import is compared with what was exported: its words, and every heading.
        VerdictCase{"a_heading_over_a_gaiji_comes_back",
                    "題\n著\n※［＃「口＋世」、第3水準1-15-8］きさち［＃「きさち」は中見出し］\n本文\n", "aozora",
                    "aozora", true, "\"Re-import successful. Exported Length: 63 chars\""},
        VerdictCase{"a_reading_the_import_does_not_read_back_is_a_failure",
                    "｜ひらがな《よみ》です\n",
                    "aozora",
                    "aozora",
                    true,
                    "\"Verification re-import failed: The re-import changed the words of section 1 \\\"はじめに\\\" "
                    "(level 0): \\\"ひらがな(よみ)です\\\" came back as \\\"ひらがな（よみ）です\\\"\"",
                    {"--ruby-style", "narou_parentheses_full"}},
        // Its words alone do not show an image read back as a note.
        VerdictCase{"an_image_read_back_as_a_note_is_a_failure", "前［＃挿絵（fig.png）入る］後\n", "aozora", "aozora",
                    true,
                    "\"Verification re-import failed: The re-import changed node 3 of section 1 \\\"はじめに\\\" "
                    "(level 0) from image to note\""},
        VerdictCase{"without_check", "日本語\n", "aozora", "aozora", false, "null"},
        VerdictCase{"plain_source_has_no_round_trip", "日本語\n", "plain", "aozora", true, "null"},
        VerdictCase{"rtf_target_has_no_round_trip", "日本語\n", "aozora", "rtf", true, "null"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Convert, TextModeShowsTheVerdictAfterTheMessage) {
    TempDir dir;
    // This source has no final line end and gives the same count, 3, as the case above that has
    // one.
    write_file(dir / "in.txt", "日本語");
    const auto run = convert(dir / "in.txt", dir / "out.txt", "aozora", "aozora", {"--check"});
    EXPECT_EQ(run.out,
              std::string(SUCCESS_TEXT) + "Verification Result: Re-import successful. Exported Length: 3 chars\n");
    EXPECT_EQ(run.err, "");
}

// ---------------------------------------------------------------------------------------------
// Extension warnings: on stderr in both modes, and the run goes on.

struct WarningCase {
    const char* name;
    std::string from;
    std::string to;
    std::string input;
    std::string output;
    std::string warnings;
};

void PrintTo(const WarningCase& c, std::ostream* out) { *out << c.name; }

// The text in quotes is the extension after lowercasing, so "a.MD" is reported as "md". For a name
// without an extension the quotes are empty, but the warning still appears.
std::string input_warning(const std::string& found) {
    return "⚠️  Input Warning: Expected extension [\"txt\"], but found '" + found + "'\n";
}
std::string output_warning(const std::string& found) {
    return "⚠️  Output Warning: Expected extension [\"txt\"], but found '" + found + "'\n";
}

class ConvertWarning : public ::testing::TestWithParam<WarningCase> {};

TEST_P(ConvertWarning, OnStderrAndTheRunGoesOn) {
    const auto& c = GetParam();
    TempDir dir;
    // The content has to suit the source format, since a parse failure would end the run before
    // its output could be checked. The file name, which is what the case is about, plays no part
    // in that choice.
    write_file(dir / c.input, c.from == "moxil" ? golden("node.json") : "本文");
    const fs::path output = dir / c.output;
    for (bool json : {false, true}) {
        // Both passes write the same path. Removing the file first makes the existence check at
        // the end speak for the current pass and not for the one before it.
        fs::remove(output);
        const auto run = convert(dir / c.input, output, c.from, c.to, json ? Strings{"--json"} : Strings{});
        EXPECT_EQ(run.err, c.warnings) << (json ? "json" : "text");
        if (json) {
            EXPECT_EQ(run.out, success_json((dir / c.input).string(), output.string(), c.from, c.to, "null"));
        } else {
            EXPECT_EQ(run.out, SUCCESS_TEXT);
        }
        EXPECT_TRUE(fs::is_regular_file(output));
    }
}

// Input and output are judged separately and the warnings come in that order. The cases also fix
// which formats are exempt: a plain or node file source, and an RTF target, accept any of the
// extensions tried here. A name that starts with its one dot, such as ".txt", counts as having no
// extension.
INSTANTIATE_TEST_SUITE_P(
    Convert, ConvertWarning,
    ::testing::Values(
        WarningCase{"other_input_extension", "aozora", "aozora", "story.md", "out.txt", input_warning("md")},
        WarningCase{"lowercased_first", "aozora", "aozora", "STORY.TXT", "out.txt", ""},
        WarningCase{"lowercased_beyond_ascii", "aozora", "aozora", "STORY.ÄRGER", "out.txt", input_warning("ärger")},
        WarningCase{"no_extension", "aozora", "aozora", "story", "out.txt", input_warning("")},
        WarningCase{"a_leading_dot_starts_the_name", "aozora", "aozora", ".txt", "out.txt", input_warning("")},
        WarningCase{"plain_never_warns", "plain", "aozora", "story.md", "out.txt", ""},
        WarningCase{"node_file_never_warns", "moxil", "aozora", "node.md", "out.txt", ""},
        WarningCase{"rtf_never_warns", "aozora", "rtf", "story.txt", "out.doc", ""},
        WarningCase{"other_output_extension", "aozora", "aozora", "story.txt", "out.rtf", output_warning("rtf")},
        WarningCase{"input_warning_first", "aozora", "aozora", "a.MD", "b.Text",
                    input_warning("md") + output_warning("text")}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Failures: the text and JSON forms, and no output file.

struct FailureCase {
    const char* name;
    std::string input_bytes;  // empty: no input file
    std::string from;
    std::string to;
    std::string output;  // relative to the test folder
    std::string error;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// Shared by the two cases that fail while parsing. Each puts "Line N: " in front, with N the line
// of the bad note: 3 when two good lines precede it, 1 when it comes first.
const std::string SUSPICIOUS_HEADING =
    "Found suspicious Aozora note (possible malformed tag): ［＃中見出し］. Contains keyword '見出し' but was not "
    "parsed as such.";

class ConvertFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ConvertFailure, ReportsAndWritesNothing) {
    const auto& c = GetParam();
    TempDir dir;
    // An empty field means that the file is not created at all, so this table cannot express a
    // test of an existing but empty input.
    if (!c.input_bytes.empty()) write_file(dir / "in.txt", c.input_bytes);
    const fs::path output = dir / c.output;
    // "{in}" and "{out}" stand for the paths the run was given, quoted.
    std::string error = c.error;
    // The temporary folder's path is known only at run time, so the table holds marks and the real
    // path is put in here, between double quotes. One occurrence of each mark is replaced, and a
    // message without marks passes through unchanged.
    for (const auto& [mark, path] :
         {std::pair{std::string("{in}"), dir / "in.txt"}, std::pair{std::string("{out}"), output}})
        if (const auto at = error.find(mark); at != std::string::npos)
            error.replace(at, mark.size(), '"' + path.string() + '"');
    const auto text = convert(dir / "in.txt", output, c.from, c.to);
    // The status is 0 for a failed conversion as well. A caller of the program has to tell failure
    // from the "Error: " line on standard error or, in JSON mode, from the envelope.
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, "Error: " + error + "\n");
    // The JSON run reuses the folder of the text run and must give the same error. In this mode it
    // goes to standard output inside the envelope and standard error stays empty.
    const auto json = convert(dir / "in.txt", output, c.from, c.to, {"--json"});
    EXPECT_EQ(json.out, convert_failure_json(error));
    EXPECT_EQ(json.err, "");
    EXPECT_FALSE(fs::exists(output));
}

// The order of the stages shows in which error wins: a missing or unparsable input is reported
// even when the target is unsupported too. In "node_file_not_json" the text {"content": with its
// closing space is 12 characters long, hence column 12.
INSTANTIATE_TEST_SUITE_P(
    Convert, ConvertFailure,
    ::testing::Values(
        FailureCase{"missing_input", "", "aozora", "aozora", "out.txt",
                    "Error reading input file: Cannot read {in}: No such file or directory (os error 2)"},
        // The input is read and parsed before the target is looked at.
        FailureCase{"missing_input_before_target", "", "aozora", "plain", "out.txt",
                    "Error reading input file: Cannot read {in}: No such file or directory (os error 2)"},
        FailureCase{"strict_parse_names_the_line", "一行目\n二行目\n［＃中見出し］三行目\n", "aozora", "aozora",
                    "out.txt", "Error parsing Aozora: Line 3: " + SUSPICIOUS_HEADING},
        FailureCase{"parse_before_target", "［＃中見出し］\n", "aozora", "plain", "out.txt",
                    "Error parsing Aozora: Line 1: " + SUSPICIOUS_HEADING},
        FailureCase{"unsupported_target", "本文\n", "aozora", "plain", "out.txt", "Unsupported target format: plain"},
        FailureCase{"target_names_are_exact", "本文\n", "plain", "RTF", "out.txt", "Unsupported target format: RTF"},
        FailureCase{"node_file_not_json", "{\"content\": ", "moxil", "aozora", "out.txt",
                    "Error parsing Ostrel Vivividi JSON: EOF while parsing a value at line 1 column 12"},
        FailureCase{"node_file_array", "[{\"content\": 1}]", "moxil", "aozora", "out.txt",
                    "Invalid Ostrel Vivividi format: missing content"},
        FailureCase{"node_file_without_content", "{\"id\": \"x\"}", "moxil", "aozora", "out.txt",
                    "Invalid Ostrel Vivividi format: missing content"},
        FailureCase{"node_file_bad_content", "{\"content\": {\"type\": \"paragraph\", \"data\": 5}}", "moxil", "aozora",
                    "out.txt", "Error deserializing VrtIrNode: invalid type: integer `5`, expected a sequence"},
        FailureCase{"output_folder_missing", "本文\n", "aozora", "aozora", "missing/out.txt",
                    "Error writing output file: Cannot write {out}: No such file or directory (os error 2)"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The lock of a node file's project: refused while held, given up at once, and never a
// ".lock" outside a project folder.

// Runs the executable from another working folder, for bare file names.
class WorkingFolder {
public:
    // The old folder is saved in the initializer list, before the body changes it. The working
    // folder belongs to the whole process, and a child process inherits it, so the run must start
    // and end within this object's lifetime.
    explicit WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

struct LockCase {
    const char* name;
    const char* node_file;               // below the test folder
    std::optional<std::string> project;  // the folder holding "project.json.zarn", if any
    // Relative to the test folder, like the project. An empty value says that the run must leave
    // no ".lock" anywhere below that folder.
    std::optional<std::string> locked;   // where the lock belongs, if anywhere
    bool bare_name = false;              // run from the node file's folder with its bare name
};

void PrintTo(const LockCase& c, std::ostream* out) { *out << c.name; }

class ConvertLock : public ::testing::TestWithParam<LockCase> {
protected:
    // Lays out the folder before the run. The settings file is what makes a folder a project here,
    // and "{}" is enough content for it; cases without a project get the node file alone.
    void SetUp() override {
        const auto& c = GetParam();
        if (c.project) write_file(dir / *c.project / "project.json.zarn", "{}");
        write_file(dir / c.node_file, golden("node.json"));
    }

    ProcessRun run_convert(const Strings& extra = {}) {
        const auto& c = GetParam();
        const fs::path file = dir / c.node_file;
        if (!c.bare_name) return convert(file, dir / "out.txt", "moxil", "aozora", extra);
        // The object lives until the function returns, by which time the run has finished. Its
        // destructor then restores the previous folder, so the test's temporary folder is not the
        // current one when it is removed.
        WorkingFolder here(file.parent_path());
        return convert(file.filename(), dir / "out.txt", "moxil", "aozora", extra);
    }

    // Every ".lock" below the test folder.
    std::vector<fs::path> lock_files() const {
        // Paths are stored relative to the test folder so that they can be compared with the ones
        // in the tables. The order of a directory walk is unspecified, which does no harm while
        // the tests expect one entry at most.
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            if (entry.path().filename() == ".lock") found.push_back(fs::relative(entry.path(), dir.path()));
        }
        return found;
    }

    TempDir dir;
};

// A ".lock" file that remains after the run is expected and does not mean that the project is
// locked. The files are listed before the lock is acquired below, so what is found comes from the
// run itself; the acquire then shows that the finished process let go of it.
TEST_P(ConvertLock, IsMomentaryAndOnlyOnTheProject) {
    const auto& c = GetParam();
    const auto run = run_convert();
    EXPECT_EQ(run.out, SUCCESS_TEXT);
    EXPECT_EQ(read_file(dir / "out.txt"), golden("node.aozora.txt"));
    std::vector<fs::path> expected;
    if (c.locked) expected.push_back(fs::path(*c.locked) / ".lock");
    EXPECT_EQ(lock_files(), expected);
    if (c.locked) {
        EXPECT_TRUE(ProjectLock::acquire(dir / *c.locked).has_value()) << "the lock was kept";
    }
}

// A suite of its own with the same set-up, so that it can be given the project files alone. Its
// test dereferences "locked" without asking, which would be invalid for the loose files.
class ConvertHeldLock : public ConvertLock {};

TEST_P(ConvertHeldLock, IsRefusedAndNothingIsWritten) {
    const auto& c = GetParam();
    // Must stay alive to the end of the test: both runs are refused because this process holds the
    // lock, and the one ".lock" listed at the end belongs to it. The assertion below stops the
    // test if the lock was not obtained, since the refusals would then prove nothing.
    auto held = ProjectLock::acquire(dir / *c.locked);  // as the GUI holds an open project
    ASSERT_TRUE(held.has_value()) << held.error();
    const auto text = run_convert();
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, "Error: " + cli_test::held_lock(dir / *c.locked) + "\n");
    EXPECT_EQ(run_convert({"--json"}).out, convert_failure_json(cli_test::held_lock(dir / *c.locked)));
    EXPECT_FALSE(fs::exists(dir / "out.txt"));
    EXPECT_EQ(lock_files(), std::vector<fs::path>{fs::path(*c.locked) / ".lock"});
}

// A node file belongs to a project when it lies beside the settings file or directly in the
// "nodes" folder next to it. In both places the lock goes to the project folder, not to "nodes",
// and a bare file name must lead to the same folder as a full path.
const LockCase PROJECT_FILES[] = {
    {"in_the_projects_nodes_folder", "work/nodes/n.json", "work", "work"},
    {"beside_the_project_settings", "work/n.json", "work", "work"},
    {"bare_name_in_the_nodes_folder", "work/nodes/n.json", "work", "work", true},
    {"bare_name_beside_the_settings", "work/n.json", "work", "work", true},
};
// The other side of that rule: one folder deeper than "nodes" is no longer the project's, even
// though a settings file exists above it, and a folder called "nodes" without settings beside its
// parent's files makes no project.
const LockCase LOOSE_FILES[] = {
    {"deeper_below_nodes", "work/nodes/part/n.json", "work", std::nullopt},
    {"nodes_folder_of_no_project", "loose/nodes/n.json", std::nullopt, std::nullopt},
    {"plain_folder", "loose/n.json", std::nullopt, std::nullopt},
    {"bare_name_in_a_plain_folder", "loose/n.json", std::nullopt, std::nullopt, true},
};
const auto LOCK_CASE_NAME = [](const auto& info) { return std::string(info.param.name); };

// The first suite runs over both tables, eight cases in total, and the held-lock suite over the
// four project files.
INSTANTIATE_TEST_SUITE_P(ProjectFiles, ConvertLock, ::testing::ValuesIn(PROJECT_FILES), LOCK_CASE_NAME);
INSTANTIATE_TEST_SUITE_P(LooseFiles, ConvertLock, ::testing::ValuesIn(LOOSE_FILES), LOCK_CASE_NAME);
INSTANTIATE_TEST_SUITE_P(ProjectFiles, ConvertHeldLock, ::testing::ValuesIn(PROJECT_FILES), LOCK_CASE_NAME);

// The output lies outside the project: only an output inside one answers to its lock.
TEST(Convert, TextSourcesNeverLock) {
    TempDir dir;
    const fs::path project = dir / "p";
    write_file(project / "project.json.zarn", "{}");
    write_file(project / "nodes" / "chapter.txt", "本文");
    // Holding the lock during the run makes the test strict: a conversion that tried to lock the
    // project of its text input would be refused and would not print the success text.
    auto held = ProjectLock::acquire(project);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(convert(project / "nodes" / "chapter.txt", dir / "out.txt", "aozora", "aozora").out, SUCCESS_TEXT);
    EXPECT_FALSE(fs::exists(project / "nodes" / ".lock"));
}

// ---------------------------------------------------------------------------------------------
// The real texts.

std::vector<std::string> corpus_files() {
    // Takes the ".txt" files directly in the corpus folder, by name without the path. They are
    // sorted because a directory walk has no fixed order, and the failure messages should come in
    // the same order on each run.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(OSTREL_CORPUS_DIR)) {
        if (entry.path().extension() == ".txt") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Parses without throwing, so output that is not JSON reaches the caller as a value that is not an
// object. The corpus test asks for an object first, before it looks up any key.
json::Value envelope_of(const ProcessRun& run) { return json::Value::parse(run.out, nullptr, false); }

TEST(ConvertCorpus, EveryFileToAozoraWithCheckAndToRtf) {
    OSTREL_SKIP_WITHOUT_CORPUS();
    TempDir dir;
    // The one kind of failure tolerated for a real text: a strict parse error that names its line.
    // A failure to read, write or convert does not match and fails the test for that file.
    const std::regex refused("Error parsing Aozora: Line [0-9]+: .+");
    // Every real text that imports comes back from its export as it was.
    const std::regex verdict("Re-import successful\\. Exported Length: [0-9]+ chars");
    int converted = 0;
    for (const auto& name : corpus_files()) {
        const fs::path input = fs::path(OSTREL_CORPUS_DIR) / name;
        const auto aozora = envelope_of(convert(input, dir / "out.txt", "aozora", "aozora", {"--json", "--check"}));
        ASSERT_TRUE(aozora.is_object()) << name;
        if (!aozora["success"].get<bool>()) {
            // A refused text must leave no output. This holds only because the end of each
            // successful pass removes both files; without that, the export of the previous text
            // would still be there.
            EXPECT_TRUE(std::regex_match(aozora["error"].get<std::string>(), refused)) << name << ": " << aozora;
            EXPECT_FALSE(fs::exists(dir / "out.txt")) << name;
            continue;
        }
        ++converted;
        EXPECT_TRUE(std::regex_match(aozora["data"]["check_result"].get<std::string>(), verdict)) << name;
        const std::string exported = read_file(dir / "out.txt");
        EXPECT_TRUE(text::encoding::is_valid_utf8(exported) && !exported.empty()) << name;

        const auto rtf = envelope_of(convert(input, dir / "out.rtf", "aozora", "rtf", {"--json"}));
        EXPECT_TRUE(rtf["success"].get<bool>()) << name << ": " << rtf;
        const std::string written = read_file(dir / "out.rtf");
        EXPECT_TRUE(written.starts_with("{\\rtf1")) << name;
        // RTF is expected as 7-bit text, so a byte with its high bit set means that a character
        // was written raw instead of as an escape.
        EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](char c) { return (c & 0x80) == 0; })) << name;
        fs::remove(dir / "out.txt");
        fs::remove(dir / "out.rtf");
    }
    // Guards against an empty success: with no files, or with a parse error for each of them, the
    // loop would otherwise pass without having checked one export.
    EXPECT_GE(converted, 1);
}

// A program's standard output, or nothing when it could not run.
std::optional<std::string> output_of(const std::string& command) {
    // The command goes through the shell, which is why callers can use redirections. A program
    // that is not installed therefore does not fail here: the shell starts, and reports it through
    // its exit status.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // Closing waits for the command and gives its status. Any status but zero discards what was
    // read, including the shell's 127 for a command it cannot find, so a partial output is not
    // mistaken for a whole one.
    if (::pclose(pipe) != 0) return std::nullopt;
    return out;
}

// unrtf's text output with the characters beyond ASCII written as &#N; (N a signed 16-bit
// unit, as RTF writes them), decoded back to UTF-8.
std::string decode_units(const std::string& text) {
    std::string out;
    const std::regex unit("&#(-?[0-9]+);");
    // Marks the end of the part already copied. Each match first copies the text between the
    // previous match and itself, and the line after the loop copies what follows the last one, so
    // text without any units comes out unchanged.
    auto last = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), unit), end; it != end; ++it) {
        out.append(last, (*it)[0].first);
        // Units above 32767 arrive as negative numbers, and adding 65536 restores them:
        // "&#-27264;" gives 38272, which is U+9580, "門". Smaller ones, such as 12354 for "あ", are
        // used as they are.
        const long value = std::stol((*it)[1].str());
        text::utf8::encode(static_cast<char32_t>(value < 0 ? value + 65536 : value), out);
        last = (*it)[0].second;
    }
    out.append(last, text.cend());
    return out;
}

// What both forms must show: no ASCII (unrtf drops the letters that follow a \uN? unit) and
// none of the layout annotations RTF expresses as formatting (a gaiji's ※［＃…］ is text).
std::vector<std::string> comparable_lines(const std::string& text) {
    // These are UTF-8 strings of several bytes, 6 for the opening and 3 for each of the others.
    // The offsets below count bytes, so they add the sizes of these strings and not a number of
    // characters.
    constexpr std::string_view open = "［＃", close = "］", gaiji = "※";
    std::vector<std::string> lines;
    std::size_t start = 0;
    // With "<=" a text that ends in a line feed gives one more, empty line: for "あ\n", 4 bytes
    // long, the second pass starts at 4. Empty lines at the end are dropped after the loop, so the
    // two forms may differ in their final line ends.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Looks for the next annotation from the current position, which each branch sets in its
        // own way. An opening without a closing bracket ends the search and stays in the line as
        // text.
        for (std::size_t at = line.find(open); at != std::string::npos; at = line.find(open, at)) {
            const std::size_t closing = line.find(close, at);
            if (closing == std::string::npos) break;
            // The mark before the bracket decides whether the annotation stands for a character,
            // which is part of the words, or describes the layout, which is removed.
            if (std::string_view(line).substr(0, at).ends_with(gaiji)) {
                // The words' own notation characters are written as their gaiji annotations.
                const std::size_t from = at - gaiji.size();
                // What stands between the opening and the closing bracket, without either. The
                // view points into the line itself, so it must not be used once the line has been
                // changed.
                const auto inner = std::string_view(line).substr(at + open.size(), closing - at - open.size());
                if (const auto character = importer::formats::aozora::notation_character(inner)) {
                    // Read again from the character: it may open a note of the words.
                    line.replace(from, closing + close.size() - from, *character);
                    at = from;
                } else {
                    // A gaiji that is not one of the notation's own characters stays as it is. The
                    // search goes on from its closing bracket, since starting at the same place
                    // would find the same opening again without end.
                    at = closing;
                }
                continue;
            }
            // Removes the layout annotation with both brackets, so "前［＃…］後" becomes "前後". The
            // position is left alone: it now points at what followed, which may be another
            // annotation.
            line.erase(at, closing + close.size() - at);
        }
        // In UTF-8 each byte of a character beyond ASCII has its high bit set, so this removes
        // ASCII without cutting a character apart. It has to come after the annotations have been
        // looked up, because their text can hold ASCII such as the numbers in "第3水準1-15-8".
        std::erase_if(line, [](char c) { return (c & 0x80) == 0; });
        lines.push_back(line);
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

TEST(ConvertCorpus, TheRtfReadsBackAsTheAozoraExportsText) {
    OSTREL_SKIP_WITHOUT_CORPUS();
    // Run just for its exit status. A machine without the program skips the test instead of
    // failing it.
    if (!output_of("unrtf --version 2>&1")) GTEST_SKIP() << "unrtf is not installed (scripts/setup installs it)";
    TempDir dir;
    const fs::path input = fs::path(OSTREL_CORPUS_DIR) / "rashomon.txt";
    ASSERT_EQ(convert(input, dir / "out.rtf", "aozora", "rtf").out, SUCCESS_TEXT);
    ASSERT_EQ(convert(input, dir / "out.txt", "aozora", "aozora").out, SUCCESS_TEXT);
    // unrtf's own text tags, plus the one that prints Unicode units instead of "?".
    fs::copy("/usr/share/unrtf", dir / "tags");
    // Replaces the copied file with the installed one plus a rule that prints a character's number
    // in the form "&#N;", which is the form decode_units() reads. The installed folder itself is
    // left untouched, and the option -P below points the program to the copy.
    write_file(dir / "tags" / "text.conf", read_file("/usr/share/unrtf/text.conf") + "unisymbol_print\n\t&#%;\n");
    auto read_back = output_of("unrtf -P " + (dir / "tags").string() + " --text " + (dir / "out.rtf").string());
    ASSERT_TRUE(read_back);
    // unrtf opens with comment lines and a rule.
    const std::string body = read_back->substr(read_back->find("-----------------\n") + 18);
    // The two sides come from different exporters, so equality holds for the reduced lines alone:
    // words beyond ASCII, in the same order and with the same line breaks.
    EXPECT_EQ(comparable_lines(decode_units(body)), comparable_lines(read_file(dir / "out.txt")));
}

}  // namespace

namespace {

// A project with its own files, a picture in the trash (which may still be restored) and a live
// one, and inputs beside it: a text and a node file copied out of it.
class ConvertIntoTheProject : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string node = R"({"id":"a","format_version":1,"content":{"type":"root","data":[]}})";
        write_file(project / "project.json.zarn", R"({"name":"p"})");
        write_file(project / "nodes" / "a.json", node);
        write_file(project / "nodes" / "b.json", node);
        write_file(project / "binds" / "main.json", R"({"id":"main","name":"Main Bind","nodes":{},"edges":[]})");
        // The record keeps its file and its metadata and is merely flagged as trashed. The tests
        // expect its picture to be protected from being overwritten in the same way as the live
        // one.
        auto trashed = test_support::image_record(TRASHED_ID, "resources/t.png");
        trashed.is_trashed = true;
        put_picture(trashed, "in the trash");
        put_picture(test_support::image_record(PICTURE_ID, "resources/p.png"), "a picture");
        write_file(dir / "t.txt", "本文");
        write_file(dir / "copied.json", node);
    }

    // Writes the picture and the record that names it, which belong together: the refusal for a
    // picture cites the record's file, "AssetMetadata/<id>.json", so the file name here must be
    // built from the same identifier.
    void put_picture(const types::AssetMetadata& record, const std::string& bytes) {
        write_file(project / record.path, bytes);
        write_file(project / "AssetMetadata" / (record.id + ".json"), record.to_json());
    }

    // Converting `input` onto `relative` is refused for `why`, and the file stays.
    void expect_refused(const fs::path& input, const std::string& from, const std::string& relative,
                        const std::string& why) {
        // Adds the source format and the target to any failure below, which is needed because one
        // test calls this several times and the line number alone would not tell the calls apart.
        SCOPED_TRACE(from + " onto " + relative);
        const std::string before = read_file(project / relative);
        // Spelled out instead of using convert(), with the global option before the subcommand and
        // the long names of the path options, so this order of words is covered too.
        const auto run = run_executable({"--json", "convert", "--from", from, "--to", "aozora", "--input",
                                         input.string(), "--output", (project / relative).string()});
        EXPECT_EQ(run.out,
                  convert_failure_json("Error writing output file: Refusing to replace \"" + relative + "\": " + why));
        EXPECT_EQ(read_file(project / relative), before);
    }

    // The reason given for settings, nodes and binds. Pictures get another one, which names the
    // record that refers to them.
    static constexpr const char* OWN = "it is one of the project's own files";
    const std::string TRASHED_ID = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
    const std::string PICTURE_ID = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c";
    TempDir dir;
    // Initialized from the folder declared above it. Members are initialized in the order of their
    // declaration, so the temporary folder must stay first.
    const fs::path project = dir / "p";
};

// A node file converted with its output pointed back into its own project: what the project
// keeps is refused, named, and left whole; an export beside it is written.
TEST_F(ConvertIntoTheProject, AnOutputTheProjectKeepsIsRefusedNamingIt) {
    const fs::path input = project / "nodes" / "a.json";
    // The list includes the input itself, "nodes/a.json": a conversion onto its own source has to
    // be refused like any other file of the project.
    for (const char* relative : {"binds/main.json", "nodes/b.json", "nodes/a.json", "project.json.zarn"})
        expect_refused(input, "moxil", relative, OWN);
    expect_refused(input, "moxil", "resources/t.png", "AssetMetadata/" + TRASHED_ID + ".json names it");
    fs::create_directories(project / "exports");
    const fs::path exported = project / "exports" / "a.txt";
    const auto run = run_executable({"--json", "convert", "--from", "moxil", "--to", "aozora", "--input",
                                     (project / "nodes" / "a.json").string(), "--output", exported.string()});
    EXPECT_NE(run.out.find("\"success\": true"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(exported));
    // Written whole through a temporary: nothing of it is left beside the output.
    EXPECT_EQ(std::distance(fs::directory_iterator(project / "exports"), {}), 1);
}

// An output inside a project, whatever the input, answers to that project: its lock, and what it
// keeps, refused naming the file.
TEST_F(ConvertIntoTheProject, AnyInputAnswersToTheProjectItsOutputLiesIn) {
    // The inputs here lie outside the project, and three source formats are tried, so the refusals
    // can come only from where the output lies.
    expect_refused(dir / "t.txt", "aozora", "binds/main.json", OWN);
    expect_refused(dir / "t.txt", "plain", "nodes/b.json", OWN);
    expect_refused(dir / "copied.json", "moxil", "nodes/b.json", OWN);
    expect_refused(dir / "t.txt", "aozora", "project.json.zarn", OWN);
    expect_refused(dir / "t.txt", "aozora", "resources/p.png", "AssetMetadata/" + PICTURE_ID + ".json names it");

    // A free place in the project is written, unless another process has the project open.
    const fs::path exported = project / "exports" / "t.txt";
    // The folder has to exist beforehand: an output in a missing folder is a write error, which
    // would hide the result this part is after.
    fs::create_directories(exported.parent_path());
    {
        // The braces end the lock's lifetime. While it is held the run is refused and the file
        // must not appear; after the closing brace the same conversion has to succeed, which shows
        // that the lock was the sole obstacle.
        auto held = ProjectLock::acquire(project);
        ASSERT_TRUE(held.has_value()) << held.error();
        EXPECT_EQ(convert(dir / "t.txt", exported, "aozora", "aozora", {"--json"}).out,
                  convert_failure_json(cli_test::held_lock(project)));
        EXPECT_FALSE(fs::exists(exported));
    }
    EXPECT_EQ(convert(dir / "t.txt", exported, "aozora", "aozora").out, SUCCESS_TEXT);
    EXPECT_EQ(read_file(exported), "本文");
    EXPECT_FALSE(fs::exists(dir / ".lock")) << "no lock beside the input";
}

}  // namespace
