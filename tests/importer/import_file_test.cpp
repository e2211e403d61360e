// Reading, decoding, line ends and format choice of the text import, on real files.
#include "importer/import_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <regex>

#include "json/parse.hpp"
#include "json/value.hpp"
#include "support/small_tmpfs.hpp"
#include "support/temp_dir.hpp"
#include "text/encoding/encoding.hpp"
#include "util/atomic_write.hpp"
#include "util/start_threads.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// One row of the decoding table. The name becomes the test's suffix, so it must be unique and made
// of letters, digits or underscores, as gtest requires.
struct DecodeCase {
    const char* name;
    // Held as std::string and not as a C string, because some rows contain NUL bytes and must give
    // their length explicitly.
    std::string bytes;
    std::string text;
    // False in the rows whose text equals the input byte for byte, true where decoding changed
    // something. The format choice further down leans on the same distinction.
    bool converted;
};

class DecodeImportBytes : public ::testing::TestWithParam<DecodeCase> {};

// Checks the flag as well as the text, since a row can come out right as text and still report the
// wrong kind of input.
TEST_P(DecodeImportBytes, PicksTheRowAndDecodes) {
    const auto& c = GetParam();
    auto decoded = importer::decode_import_bytes(c.bytes);
    EXPECT_EQ(decoded.text, c.text);
    EXPECT_EQ(decoded.converted, c.converted);
}

// Valid UTF-8 passes through untouched, mark and NUL included. After a UTF-8 mark, bad bytes
// become U+FFFD and the mark is dropped; without a mark, bytes that are not UTF-8 are read as
// Shift_JIS. In the UTF-16 LE row, 2B 73 is the unit 0x732B, which is 猫. An odd last byte or a
// lone surrogate costs one U+FFFD and leaves its neighbours intact. Literals are split after some
// escapes because a following "a" or "b" would be taken as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Rows, DecodeImportBytes,
    ::testing::Values(DecodeCase{"Empty", "", "", false}, DecodeCase{"Ascii", "a\r\nb", "a\r\nb", false},
                      DecodeCase{"Utf8KeepsItsBom", "\xEF\xBB\xBF猫", "\xEF\xBB\xBF猫", false},
                      DecodeCase{"InvalidUtf8AfterBom",
                                 "\xEF\xBB\xBF"
                                 "a\x80"
                                 "b\xE3\x81",
                                 "a\uFFFDb\uFFFD", true},
                      DecodeCase{"Utf16LeWithBom",
                                 std::string("\xFF\xFE"
                                             "a\0\x2B\x73",
                                             6),
                                 "a猫", true},
                      DecodeCase{"Utf16BeWithBom", std::string("\xFE\xFF\0a\x73\x2B", 6), "a猫", true},
                      DecodeCase{"Utf16LeOddTail",
                                 std::string("\xFF\xFE"
                                             "a\0b",
                                             5),
                                 "a\uFFFD", true},
                      DecodeCase{"Utf16LeLoneSurrogate",
                                 std::string("\xFF\xFE\x00\xD8"
                                             "a\0",
                                             6),
                                 "\uFFFDa", true},
                      DecodeCase{"ShiftJis", "\x94\x4C\x82\xAA", "猫が", true},
                      DecodeCase{"OneHighByteIsShiftJis", "\x80", "\u0080", true},
                      DecodeCase{"OneKanaByte", "\xB1", "ｱ", true},
                      // A lead byte before ASCII keeps the ASCII byte.
                      DecodeCase{"ShiftJisBadTrailKeepsAscii", "\x81\r\n", "\uFFFD\r\n", true},
                      DecodeCase{"ShiftJisTruncatedLead", "a\x82", "a\uFFFD", true},
                      DecodeCase{"NulIsValidUtf8", std::string("a\0", 2), std::string("a\0", 2), false}),
    [](const auto& info) { return std::string(info.param.name); });

// A source path and the title expected when the text itself supplies none.
struct TitleCase {
    const char* path;
    const char* title;
};

class FallbackTitle : public ::testing::TestWithParam<TitleCase> {};

// No file is created here: the paths in the table need not exist, so the title has to come from
// the path's characters alone.
TEST_P(FallbackTitle, ComesFromTheFileName) { EXPECT_EQ(importer::fallback_title(GetParam().path), GetParam().title); }

// Just the last extension goes, so archive.tar.gz gives archive.tar, while a name that starts with
// its single dot is kept whole. A trailing slash or "/." falls back to the folder's name. Paths
// with no usable name, such as the root or "..", and names that are not valid UTF-8 give
// "Untitled".
INSTANTIATE_TEST_SUITE_P(Paths, FallbackTitle,
                         ::testing::Values(TitleCase{"/x/chapter1.txt", "chapter1"},
                                           TitleCase{"archive.tar.gz", "archive.tar"}, TitleCase{"/x/.notes", ".notes"},
                                           TitleCase{"/x/羅生門.txt", "羅生門"}, TitleCase{"/x/drafts/", "drafts"},
                                           TitleCase{"/x/drafts/.", "drafts"}, TitleCase{"/", "Untitled"},
                                           TitleCase{"", "Untitled"}, TitleCase{"/x/..", "Untitled"},
                                           TitleCase{"/x/\xFF.txt", "Untitled"}));

struct FormatCase {
    const char* name;
    std::string bytes;
    // nullopt lets the bytes decide; a value decides without regard to them.
    std::optional<std::string> override_format;
    const char* format;
};

class FormatChoice : public ::testing::TestWithParam<FormatCase> {
protected:
    // gtest constructs a new fixture for each row, so rows do not share this directory.
    TempDir dir_;
};

// Goes through a real file, so reading and decoding run before the format is chosen.
TEST_P(FormatChoice, FollowsTheBytesOrTheOverride) {
    const auto& c = GetParam();
    write_file(dir_ / "in.txt", c.bytes);
    auto analysis = importer::analyze_import_file((dir_ / "in.txt").string(), c.override_format);
    ASSERT_TRUE(analysis) << analysis.error();
    EXPECT_EQ(analysis->format, c.format);
}

// Without an override, markup or a need for conversion leads to Aozora Bunko: 94 4C holds no
// markup, yet being Shift_JIS is enough. UTF-8 without markup is plain text, and markup counts
// even on a last line with no line end. With an override, "aozora" matches in any letter case, and
// an unknown name such as "rtf" means plain text even over ruby.
INSTANTIATE_TEST_SUITE_P(
    Inputs, FormatChoice,
    ::testing::Values(FormatCase{"PlainUtf8", "猫\n犬\n", std::nullopt, "Plain Text"},
                      FormatCase{"EmptyFile", "", std::nullopt, "Plain Text"},
                      FormatCase{"RubyInTheLastLine", "一\n二\n吾輩《わがはい》", std::nullopt, "Aozora Bunko"},
                      FormatCase{"Annotation", "一［＃改ページ］\n", std::nullopt, "Aozora Bunko"},
                      FormatCase{"ShiftJisWithoutMarkup", "\x94\x4C", std::nullopt, "Aozora Bunko"},
                      FormatCase{"Utf16WithoutMarkup",
                                 std::string("\xFF\xFE"
                                             "a\0",
                                             4),
                                 std::nullopt, "Aozora Bunko"},
                      FormatCase{"InvalidUtf8AfterBom",
                                 "\xEF\xBB\xBF"
                                 "a\x80",
                                 std::nullopt, "Aozora Bunko"},
                      FormatCase{"OneHighByte", "\x80", std::nullopt, "Aozora Bunko"},
                      FormatCase{"OverrideAnyCase", "猫", "AoZoRa", "Aozora Bunko"},
                      FormatCase{"OverridePlain", "吾輩《わがはい》", "PLAINTEXT", "Plain Text"},
                      FormatCase{"OverrideOther", "吾輩《わがはい》", "rtf", "Plain Text"},
                      FormatCase{"OverrideEmpty", "吾輩《わがはい》", "", "Plain Text"}),
    [](const auto& info) { return std::string(info.param.name); });

// Shared ground for whole imports: a source file and a project folder side by side in one
// temporary directory.
class ImportFile : public ::testing::Test {
protected:
    // Returns the path of the written file. Calls that keep the default name overwrite the
    // previous source, so a test using two sources must finish with the first before asking for
    // the second.
    std::string file(const std::string& bytes, const std::string& name = "in.txt") {
        write_file(dir_ / name, bytes);
        return (dir_ / name).string();
    }
    // The paragraphs of the single node an import wrote.
    json::Value only_node_paragraphs() {
        std::vector<fs::path> files(fs::directory_iterator(project_ / "nodes"), {});
        // EXPECT does not stop the function, so at(0) below throws on an empty folder where
        // operator[] would be undefined behaviour.
        EXPECT_EQ(files.size(), 1u);
        return json::parse(read_file(files.at(0))).value()["content"]["data"];
    }
    TempDir dir_;
    // Initialised from dir_, so it must stay declared after it. This is just a path: tests that
    // need the folder create it themselves.
    fs::path project_ = dir_ / "project";
};

TEST_F(ImportFile, EveryKindOfLineEndEndsALine) {
    fs::create_directory(project_);
    // After "d" comes a lone CR, which ends that line, and then a CRLF, which ends an empty one.
    // That is why the expected list has "" between "d" and "e"; treating CR CR LF as one line end
    // would lose it.
    auto imported = importer::import_file(project_.string(), file("a\r\nb\rc\nd\r\r\ne"), false, std::nullopt);
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(imported->format, "Plain Text");
    auto paragraphs = only_node_paragraphs();
    std::vector<std::string> lines;
    for (const auto& p : paragraphs) {
        auto& nodes = p["node"]["data"];
        // An empty line is a paragraph without child nodes, so there is no first child to read.
        lines.push_back(nodes.empty() ? "" : nodes[0]["data"].get<std::string>());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
}

TEST_F(ImportFile, AnEmptyFileStillMakesOneNode) {
    fs::create_directory(project_);
    auto imported = importer::import_file(project_.string(), file(""), false, std::nullopt);
    ASSERT_TRUE(imported) << imported.error();
    // The helper has already checked that exactly one node file exists; here its content must be
    // an empty list.
    EXPECT_TRUE(only_node_paragraphs().empty());
}

TEST_F(ImportFile, CheckModeWritesNothingAndNeedsNoProject) {
    // The third argument turns on check mode. The project path does not exist, and the last
    // expectation proves the import did not create it; the ids are fixed placeholders because
    // nothing was stored.
    auto checked = importer::import_file((dir_ / "missing").string(), file("吾輩《わがはい》"), true, std::nullopt);
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(checked->bind_id, "CHECK-ONLY");
    EXPECT_EQ(checked->node_id, "CHECK-ONLY");
    EXPECT_EQ(checked->format, "Aozora Bunko");
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(ImportFile, AnUnreadableFileAnswersTheSystemText) {
    auto missing = importer::analyze_import_file((dir_ / "nope.txt").string(), std::nullopt);
    EXPECT_EQ(missing.error(),
              "Cannot read \"" + (dir_ / "nope.txt").string() + "\": No such file or directory (os error 2)");
    // A directory can be opened for reading on Linux, but reading from it fails with EISDIR,
    // number 21. The project folder was not created either, so the answer also shows that the
    // source's error is the one reported.
    auto folder = importer::import_file(project_.string(), dir_.path().string(), false, std::nullopt);
    EXPECT_EQ(folder.error(), "Cannot read \"" + dir_.path().string() + "\": Is a directory (os error 21)");
}

TEST_F(ImportFile, AStrictParseFailureWritesNothing) {
    fs::create_directory(project_);
    auto refused = importer::import_file(project_.string(), file("題\nひらがな《よみ》"), false, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Line 2: Found malformed Aozora ruby: ひらがな《よみ》");
    EXPECT_TRUE(fs::is_empty(project_));
}

// The import writes each section as the parse finishes it; a failure later on takes every file
// and folder it made away again, and no colophon is written.
TEST_F(ImportFile, AFailureAfterSectionsWereWrittenLeavesNoTrace) {
    const std::string sections =
        "題\n［＃「一」は大見出し］\n本文\n［＃「二」は大見出し］\n本文\n［＃「三」は大見出し］\n本文\n";
    fs::create_directory(project_);
    auto refused = importer::import_file(project_.string(), file(sections + "ひらがな《よみ》\n底本：x"), false, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Line 8: Found malformed Aozora ruby: ひらがな《よみ》");
    EXPECT_TRUE(fs::is_empty(project_));

    int node_files = 0;
    // Fails the third temporary file created under "nodes" with ENOSPC. The counter stands last in
    // the condition, so other steps and folders do not advance it. The scope begins after the
    // first import, which must fail from its own text alone.
    util::WriteFaultScope fault([&](util::WriteStep step, const fs::path& target) -> std::optional<int> {
        if (step == util::WriteStep::create_temp && target.parent_path().filename() == "nodes" && ++node_files == 3)
            return ENOSPC;
        return std::nullopt;
    });
    auto failed = importer::import_file(project_.string(), file(sections + "底本：x"), false, {});
    ASSERT_FALSE(failed);
    // The file name between prefix and suffix is generated during the import, so the two ends are
    // compared separately.
    EXPECT_TRUE(failed.error().starts_with("Cannot write \"nodes/")) << failed.error();
    EXPECT_TRUE(failed.error().ends_with(".json\": No space left on device (os error 28)")) << failed.error();
    EXPECT_TRUE(fs::is_empty(project_));
}

// Fills the disk `file` lies on up to `room` bytes before it is full.
void fill_leaving(const fs::path& file, std::size_t room) {
    // Returns void because the ASSERT macros leave a function with a plain return.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(64 * 1024, 'x');
    off_t written = 0;
    // A write may be short near the end, so the bytes actually accepted are summed until one
    // fails.
    for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) written += n;
    ASSERT_EQ(errno, ENOSPC);
    // Shrinking the filler hands back the wanted space: with 128 KiB of room on a 1 MiB disk, it
    // ends up that much shorter than when the disk was full. A filler smaller than the room is cut
    // to nothing.
    ASSERT_EQ(::ftruncate(fd, written > static_cast<off_t>(room) ? written - static_cast<off_t>(room) : 0), 0);
    ::close(fd);
}

// A disk that fills up (a small tmpfs of the test's own: it stops root too) wherever the import
// is: the failure names the file it could not write, and the project is left as it was.
TEST_F(ImportFile, AFullDiskNamesTheFileItCouldNotWrite) {
    // Forty sections of 8 KiB are 320 KiB of body text before headings and JSON are added, so even
    // the roomiest case below cannot hold them.
    std::string aozora = "題\n著者\n";
    for (int i = 1; i <= 40; ++i)
        aozora += "［＃「" + std::to_string(i) + "」は大見出し］\n" + std::string(8 * 1024, 'a') + "\n";
    const std::string plain(256 * 1024, 'b');
    struct Case {
        const char* name;
        // A reference, so cases can share the large texts; the strings are declared before the
        // table and outlive it.
        const std::string& text;
        std::size_t room;  // left on the disk before the import
    };
    const Case cases[] = {
        {"a full disk, Aozora-style", aozora, 0},      {"room for a few nodes", aozora, 48 * 1024},
        {"room for most nodes", aozora, 320 * 1024},   {"a full disk, plain text", plain, 0},
        {"room for half the node", plain, 128 * 1024},
    };
    // Any of the files an import writes may be the one that hits the limit, the journal note
    // included, so the pattern accepts each of those places with a 36-character id. Error 28 is
    // ENOSPC.
    const std::regex named(R"(Cannot write "((nodes|AssetMetadata|binds)/|\.import-)[0-9a-f-]{36}\.json": )"
                           R"(No space left on device \(os error 28\))");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new disk per case, so the filler of one case does not eat into the room of the next.
        test_support::SmallTmpfs disk(std::size_t{1} << 20);
        if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
        const fs::path project = disk / "project";
        fs::create_directory(project);
        // Comes after the project folder is made, since a full disk could refuse the folder
        // itself. The source file lies in dir_, outside this disk, and is not affected.
        fill_leaving(disk / "filler", c.room);
        auto failed = importer::import_file(project.string(), file(c.text), false, std::nullopt);
        ASSERT_FALSE(failed) << "the disk had room enough";
        EXPECT_TRUE(std::regex_match(failed.error(), named)) << failed.error();
        EXPECT_TRUE(fs::is_empty(project));
    }
}

// Where the system lets few threads start (a process limit), the import runs on those it gets:
// the node writer never waits on pieces from a thread that would have to be its own. Long enough
// to be decoded in pieces.
TEST_F(ImportFile, FinishesOnAsFewThreadsAsTheSystemLets) {
    std::string text = "長い話\n著者\n\n";
    // The size is measured in UTF-8. A chapter is about 134 KB, so the loop stops after 24 of
    // them; in Shift_JIS, with two bytes for each Japanese character instead of three, the file is
    // roughly 2 MB.
    for (int chapter = 1; text.size() < (3u << 20); ++chapter) {
        const auto title = "第" + std::to_string(chapter) + "章";
        text += "［＃「" + title + "」は中見出し］\n" + title + "\n";
        for (int line = 0; line < 2000; ++line) text += "吾輩《わがはい》は猫である。名前はまだ無い。\n";
    }
    const auto manuscript = file(text::encoding::encode_shift_jis(text).value());
    std::optional<std::size_t> nodes;
    // From no extra thread at all to more than enough. The first run sets the node count that the
    // later runs must match.
    for (const std::size_t allowed : {0, 1, 2, 3, 64}) {
        SCOPED_TRACE(std::to_string(allowed) + " threads allowed");
        const TempDir project;
        {
            // The inner block confines the limit to the import, so it is lifted before the results
            // are counted.
            const util::ThreadStartLimit limit(allowed);
            auto imported = importer::import_file(project.path().string(), manuscript, false, std::nullopt);
            ASSERT_TRUE(imported) << imported.error();
        }
        const std::size_t written = std::distance(fs::directory_iterator(project / "nodes"), {});
        if (!nodes) nodes = written;
        EXPECT_EQ(written, *nodes);
    }
    // Equal counts would prove little if the text had ended up in a few nodes; this makes sure it
    // was really divided.
    EXPECT_GT(*nodes, 10u);
}

// The decoding keeps a UTF-8 byte-order mark; the import reads past it (only the first one).
TEST_F(ImportFile, AUtf8ByteOrderMarkIsNotPartOfTheText) {
    auto marked = importer::analyze_import_file(file("\xEF\xBB\xBF題名\n著者\n［＃改ページ］\n"), std::nullopt);
    ASSERT_TRUE(marked) << marked.error();
    EXPECT_EQ(marked->title, "題名");
    auto twice =
        importer::analyze_import_file(file("\xEF\xBB\xBF\xEF\xBB\xBF題名\n著者\n［＃改ページ］\n"), std::nullopt);
    ASSERT_TRUE(twice) << twice.error();
    // With two marks in a row, the second is ordinary text and stays at the front of the title.
    EXPECT_EQ(twice->title, "\xEF\xBB\xBF題名");
}

TEST_F(ImportFile, AnalysisReportsTitleAuthorAndSections) {
    // Plain text has no title or author line, so both stay unset even though the file has a first
    // line.
    auto plain = importer::analyze_import_file(file("猫\n"), std::nullopt);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->title);
    EXPECT_FALSE(plain->author);
    EXPECT_EQ(plain->section_count, 0u);
    auto aozora =
        importer::analyze_import_file(file("題名\n著者\n\n本文\n［＃「一」は中見出し］\n中身\n"), std::nullopt);
    ASSERT_TRUE(aozora) << aozora.error();
    EXPECT_EQ(aozora->title, "題名");
    EXPECT_EQ(aozora->author, "著者");
    // One heading gives two sections, because the body text ahead of it counts as well.
    EXPECT_EQ(aozora->section_count, 2u);
}

}  // namespace
