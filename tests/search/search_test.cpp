/*
 * Checks a text search over a project folder of JSON node files, first its parts and then the
 * whole. Small tests pin how fragments are cut, how text is lowercased and what counts as a
 * block's text; the ProjectSearch fixture writes node files and title records into a temporary
 * folder and compares answers as dumped JSON. The differential fixtures build on it: they generate
 * a project from a fixed seed, then answer each query with search_project_content and with a plain
 * pass that parses the files. Results are compared in listing order, so the folder must not change
 * between the two passes.
 */
#include "search/search.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/read.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "project_files/read_text_file.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace search;
using test_support::TempDir;
using test_support::write_file;

// Digits cycling 0-9, so a slice shows where it was cut.
std::string filler(std::size_t n) {
    // The digit at index i is i % 10, so filler(12) is "012345678901" and a slice starting at 30
    // begins with 0.
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('0' + i % 10);
    return out;
}

// Drops everything but the text of each fragment, so that a case can list its expected fragments
// as plain strings, in order and with repeats.
std::vector<std::string> texts(const std::vector<SearchFragment>& fragments) {
    std::vector<std::string> out;
    for (const auto& fragment : fragments) out.push_back(fragment.text);
    return out;
}

// Each occurrence gives a fragment of its own: up to 20 characters before the match, the match,
// and up to 25 after it. Three dots mark a side where text was cut off. An occurrence close to
// another one still gets its full context, so the same fragment text can come back several times.
TEST(FindMatchFragments, CutsContextAroundEachOccurrence) {
    struct Case {
        const char* name;
        std::string text;
        std::string query;
        std::vector<std::string> fragments;
    };
    // A hundred digits leave more text on both sides of position 50 than the context takes, so
    // both ends are cut.
    const std::string digits = filler(100);
    std::string at50 = digits;
    // The match covers 50 and 51. Context starts at 50 - 20 = 30 and ends before 52 + 25 = 77,
    // which makes the 47 characters of substr(30, 47) in the expected fragment.
    at50.replace(50, 2, "XY");
    // These two sit on either side of the limit. With the match at 20 the context starts at 0 and
    // nothing is cut; at 21 it starts at 1, so a single character is replaced by the dots. On the
    // right only 8 and 7 characters remain, fewer than 25, so no dots follow.
    std::string at20 = filler(30), at21 = filler(30);
    at20.replace(20, 2, "XY");
    at21.replace(21, 2, "XY");
    const Case cases[] = {
        {"case folded, text's own case kept", "abc Abc ABC", "abc", {"abc Abc ABC", "abc Abc ABC", "abc Abc ABC"}},
        {"middle of a long block", at50, "xy", {"..." + at50.substr(30, 47) + "..."}},
        {"at 20: no leading dots", at20, "xy", {at20}},
        {"at 21: cut by one", at21, "xy", {"..." + at21.substr(1)}},
        {"no overlaps", "aaaa", "aa", {"aaaa", "aaaa"}},
        {"query longer than text", "ab", "abc", {}},
        {"empty query", "abc", "", {}},
        {"Japanese counted in characters",
         "吾輩は猫である。名前はまだ無い。",
         "猫",
         {"吾輩は猫である。名前はまだ無い。"}},
        {"upper-case Greek and Cyrillic fold", "ΑΒΓ Жж", "ж", {"ΑΒΓ Жж", "ΑΒΓ Жж"}},
        // The per-character fold gives U+0130 the one character 'i'; the two-character query
        // from the full mapping never matches it.
        {"dotted capital I", "\u0130x", lowercase("\u0130"), {}},
    };
    // The case name is printed on failure, since the loop would otherwise not show which row went
    // wrong.
    for (const auto& c : cases) EXPECT_EQ(texts(find_match_fragments(c.text, c.query)), c.fragments) << c.name;
}

// One character may become several: U+0130 turns into "i" and a combining dot. The result also
// depends on position, as the last sigma of a word takes its own form. Text without case comes
// back unchanged.
TEST(Lowercase, UsesTheFullMapping) {
    EXPECT_EQ(lowercase("ABC"), "abc");
    EXPECT_EQ(lowercase("\u0130"), "i\u0307");
    EXPECT_EQ(lowercase("ΟΔΟΣ"), "οδος");  // the final sigma
    EXPECT_EQ(lowercase("漢字カナ"), "漢字カナ");
}

// A ruby's reading, a note and a gaiji's annotation are no text of the block.
TEST(BlockPlainText, TakesOnlyTextNodes) {
    // The ruby adds its base and not its reading. The fifth node has a "data" that is no string,
    // which adds nothing and does not fall back to its "text"; the last has no "data" at all, so
    // its "text" counts. That leaves 吾輩は, 猫 and 。 as the result.
    auto block = json::Value::parse(R"({"type":"paragraph","data":[
        {"type":"text","data":"吾輩は"},
        {"type":"ruby","data":{"base":[{"type":"text","data":"猫"}],"text":"ねこ"}},
        {"type":"note","data":"注記"},
        {"type":"gaiji","data":"「木＋越」、第3水準1-86-11"},
        {"type":"text","text":"である","data":5},
        {"type":"text","text":"。"}]})");
    std::string text;
    block_plain_text(block, text);
    EXPECT_EQ(text, "吾輩は猫。");
}

// Each test gets a temporary project folder with node files under "nodes" and title records under
// "AssetMetadata". Both are written as raw JSON text, so a test can also store files that do not
// parse. The folders are not created here, so a test that writes nothing searches a project
// without them.
class ProjectSearch : public ::testing::Test {
protected:
    // The content is pasted in as raw JSON, not quoted or checked. The id goes into both the file
    // name and the "id" member, and a second call with the same id replaces the file.
    void node(const std::string& id, const std::string& content) {
        write_file(dir_ / "nodes" / (id + ".json"),
                   R"({"id":")" + id + R"(","format_version":1,"content":)" + content + "}");
    }
    // Takes the file name apart from the text, because a record is tied to its node by the "id"
    // inside it and not by its name.
    void record(const std::string& file, const std::string& text) { write_file(dir_ / "AssetMetadata" / file, text); }
    // Turns the results into JSON, so that a test can compare text, member order and null ids in
    // one dump.
    json::Value search(const std::string& query) { return to_value(search_project_content(dir_.string(), query)); }

    // Declared before dir_, which is initialized from it; members are built in the order of
    // declaration.
    TempDir folder_{"ostrel-search"};
    fs::path dir_ = folder_.path();
};

TEST_F(ProjectSearch, FindsParagraphsAndHeadingsOfBothForms) {
    // The stored element form, and the typed form of the editor.
    node("n1", R"({"type":"root","data":[
        {"type":"heading","data":{"level":1,"content":[{"type":"text","data":"第一章 猫"}]},
         "attributes":{"id":"h1","extra":{}}},
        {"attributes":{"id":"p1","extra":{}},"node":{"type":"paragraph","data":[{"type":"text","data":"猫と猫"}]}},
        {"type":"box","data":[{"type":"text","data":"猫はここにいない"}]}]})");
    // The second paragraph has an empty "attrs" beside an "attributes" with an id. The "attrs"
    // member decides by being there, so the expected paragraph_id is null and not "ignored".
    node("n2", R"({"type":"doc","content":[
        {"type":"paragraph","attrs":{"id":"t1"},"content":[{"type":"text","text":"黒い猫"}]},
        {"type":"paragraph","attrs":{},"attributes":{"id":"ignored"},"content":[{"type":"text","text":"白い猫"}]}]})");
    // Well-formed but without the queried character: a node with no fragments gives no result at
    // all, not a result with an empty list.
    node("n3", R"({"type":"root","data":[{"type":"paragraph","data":[{"type":"text","data":"犬"}]}]})");
    // This file and the next two must be passed over without failing the search: one has no
    // content, one is not JSON, and one has matching text but the wrong extension.
    write_file(dir_ / "nodes" / "nocontent.json", R"({"id":"x"})");
    write_file(dir_ / "nodes" / "broken.json", "{");
    write_file(dir_ / "nodes" / "other.txt",
               R"({"content":{"type":"paragraph","content":[{"type":"text","text":"猫"}]}})");
    record("n1.json", R"({"id":"n1","title":"第一章"})");
    // A title that is no string counts as none, so n2 is expected under the default title.
    record("n2.json", R"({"id":"n2","title":7})");
    // An unreadable record must cost neither the search nor the titles of the other nodes.
    record("bad.json", "not json");

    auto results = search("猫");
    ASSERT_EQ(results.size(), 2u) << results.dump();
    // Results come in the order the folder is listed, which the standard library leaves open, so
    // they are looked up by node id here.
    std::map<std::string, json::Value> by_id;
    for (const auto& r : results) by_id[r["node_id"].get<std::string>()] = r;
    // Fragments follow the order of the blocks. The paragraph 猫と猫 holds two matches and is short
    // enough to be shown whole, so its text appears twice under p1.
    EXPECT_EQ(by_id["n1"].dump(),
              R"({"node_id":"n1","title":"第一章","fragments":[{"text":"第一章 猫","paragraph_id":"h1"},)"
              R"({"text":"猫と猫","paragraph_id":"p1"},{"text":"猫と猫","paragraph_id":"p1"}]})");
    EXPECT_EQ(by_id["n2"].dump(),
              R"({"node_id":"n2","title":"Untitled Node","fragments":[{"text":"黒い猫","paragraph_id":"t1"},)"
              R"({"text":"白い猫","paragraph_id":null}]})");
}

TEST_F(ProjectSearch, RubyReadingsAndBlankQueriesFindNothing) {
    // The word stands only in the ruby's base and its reading only in the ruby's "text", so each
    // query can match in one place alone.
    node("n1", R"({"type":"root","data":[{"attributes":{"id":"p1","extra":{}},"node":{"type":"paragraph","data":[
        {"type":"ruby","data":{"base":[{"type":"text","data":"漢字"}],"text":"かんじ"}}]}}]})");
    EXPECT_EQ(search("かんじ").dump(), "[]");
    EXPECT_EQ(search("漢字")[0]["fragments"].dump(), R"([{"text":"漢字","paragraph_id":"p1"}])");
    EXPECT_EQ(search("   ").dump(), "[]");
    // U+3000 is the ideographic space: blank means white space in the Unicode sense, not just
    // ASCII spaces.
    EXPECT_EQ(search("\u3000\t").dump(), "[]");
    // Outer white space is part of the query.
    EXPECT_EQ(search(" 漢字").dump(), "[]");
}

// JSON writes these characters as escapes only: a file never holds their raw bytes, compact or
// with line breaks.
TEST_F(ProjectSearch, ControlCharactersAreFoundThroughTheirEscapes) {
    for (const std::string c : {"\t", "\n", "\r", "\b", "\f", "\x01"}) {
        const std::string text = "col1" + c + "col2";
        // Built as a value and not as raw text, so that the JSON writer chooses the escapes. Each
        // round writes n1 again, which keeps the expected count at one.
        const json::Value content{
            {"type", "root"},
            {"data",
             {{{"attributes", {{"id", "p1"}, {"extra", json::Value::object()}}},
               {"node", {{"type", "paragraph"}, {"data", {{{"type", "text"}, {"data", text}}}}}}}}}};
        for (const bool pretty : {false, true}) {
            node("n1", pretty ? json::to_pretty(content) : json::to_compact(content));
            const auto results = search_project_content(dir_.string(), text);
            // The character is printed as compact JSON on failure, since the raw control character
            // would not be visible in the output.
            ASSERT_EQ(results.size(), 1u) << json::to_compact(json::Value(c)) << " pretty " << pretty;
            EXPECT_EQ(results[0].fragments[0].text, text);
        }
    }
}

// A search over many files reads them on helper threads where it can: where the system lets no
// thread start (a user at the limit of its processes), it reads them all itself.
TEST_F(ProjectSearch, FindsEveryFileWhereNoThreadMayStart) {
    // Enough files that the search has a reason to share the reading among threads.
    constexpr int FILES = 300;
    for (int i = 0; i < FILES; ++i)
        node(std::to_string(i),
             R"({"type":"root","data":[{"type":"paragraph","data":[{"type":"text","data":"猫"}]}]})");
    // The child runs as another user, who has to list and enter the project folder. The
    // permissions are added to those already set, so the owner keeps access.
    fs::permissions(dir_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // Only the child is held to one process, so the limit cannot hinder the test runner. The
    // child's number tells the outcomes apart: 0 when each file was found, 1 for a wrong count, 2
    // when a std::system_error came out of the search.
    const int found = test_support::run_in_child(
        {.unprivileged_over = dir_, .seconds = 60, .processes = 1, .user = test_support::user_of_its_own()}, [&] {
            try {
                return search_project_content(dir_.string(), "猫").size() == FILES ? 0 : 1;
            } catch (const std::system_error&) {
                // std::thread reports a failed start with std::system_error. Reaching this line
                // means the search let that error out and did not carry on by itself.
                return 2;
            }
        });
    EXPECT_EQ(found, 0);
}

TEST_F(ProjectSearch, StopsWhenItsCallerWantsNoMore) {
    for (int i = 0; i < 200; ++i)
        node(std::to_string(i),
             R"({"type":"root","data":[{"type":"paragraph","data":[{"type":"text","data":"猫"}]}]})");
    // Atomic because the search may ask from its helper threads as well as from the calling one.
    std::atomic<int> asked{0};
    // The first ten questions are answered with no and the eleventh with yes, so the search is
    // already under way when it is told to stop.
    const SearchWatch watch{.first_hits = {}, .stopped = [&] { return ++asked > 10; }};
    // A stopped search gives an empty list, not the part found so far.
    EXPECT_TRUE(search_project_content(dir_.string(), "猫", watch).empty());
    // The same project without a watch gives each of the 200 nodes, so the empty answer above came
    // from the stop and not from the files.
    EXPECT_EQ(search_project_content(dir_.string(), "猫").size(), 200u);
}

TEST_F(ProjectSearch, MissingFoldersGiveNothing) {
    // Nothing was written in this test, so the project folder exists without its subfolders; the
    // next line names a project folder that does not exist at all.
    EXPECT_EQ(search("a").dump(), "[]");
    EXPECT_EQ(to_value(search_project_content((dir_ / "none").string(), "a")).dump(), "[]");
}

// The byte search that settles most files relies on this: every character of the lowercase
// mapping of another character is cased or case-ignorable, so a query character of neither
// kind reaches a lowercased text only from itself.
TEST(Lowercase, GivesOtherCharactersOnlyCasedOrCaseIgnorableOnes) {
    // Goes through the lowercased text character by character. Characters equal to the source are
    // skipped, because the rule is only about characters that come from a different one.
    const auto check = [](UChar32 from, const std::string& lowered) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(lowered.data());
        const auto length = static_cast<std::int32_t>(lowered.size());
        for (std::int32_t i = 0; i < length;) {
            UChar32 c;
            // Moves i past the character it decodes, which is why the loop header has no step of
            // its own.
            U8_NEXT(bytes, i, length, c);
            if (c == from) continue;
            EXPECT_TRUE(u_hasBinaryProperty(c, UCHAR_CASED) || u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE))
                << std::hex << from << " gives " << c;
        }
    };
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        // Leaves out characters that lowercasing does not change. This also skips the surrogates,
        // which have no case and which must not reach the unchecked append below.
        if (!u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED)) continue;
        std::string one;
        char buffer[U8_MAX_LENGTH];
        std::int32_t n = 0;
        // Writes without a bounds check, so the buffer must hold the longest UTF-8 form of a
        // character, which is U8_MAX_LENGTH bytes.
        U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buffer), n, c);
        one.assign(buffer, static_cast<std::size_t>(n));
        check(c, lowercase(one));
        // The "A" puts a cased letter before the character. For U+03A3 this gives the final form
        // ς, where the call above gives σ. The "a" that comes along is cased itself and passes the
        // check.
        check(c, lowercase("A" + one));  // in context: the final sigma
    }
}

// A project of varied nodes, searched for varied queries, answers exactly what a plain pass
// answers: every asset record and node file read and parsed in listing order.
class SearchDifferential : public ProjectSearch {
protected:
    // Gives nothing for a file that cannot be read, does not parse or holds something other than
    // an object, so the plain pass handles these cases alike by skipping the file.
    static std::optional<json::Value> json_object_in(const fs::path& path) {
        auto text = project_files::read_text_file(path);
        if (!text) return std::nullopt;
        auto value = json::from_text<json::Value>(*text);
        if (!value || !value->is_object()) return std::nullopt;
        return std::move(*value);
    }
    // 300 nodes of varied blocks whose text nodes draw on `words` (raw JSON string text), some
    // files broken, some with asset records.
    void write_project(const std::vector<std::string>& words) {
        // A fixed start value makes each run write the same project, so a failure can be repeated.
        // The three shifts below must not start from zero, as they would then yield zero for ever.
        std::uint64_t seed = 0x9E3779B97F4A7C15ull;
        auto next = [&] {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            return seed;
        };
        auto text = [&] {
            std::string out;
            // Joins zero to five words without a separator, so matches can also arise across
            // words: "abc" followed by "abc" contains the query "ca".
            for (std::uint64_t n = next() % 6; n-- > 0;) out += words[next() % words.size()];
            return out;
        };
        auto runs = [&] {  // one to three text nodes, so a match may span two of them
            std::string out;
            for (std::uint64_t n = 1 + next() % 3; n-- > 0;)
                out += std::string(out.empty() ? "" : ",") + R"({"type":"text","data":")" + text() + R"("})";
            return out;
        };
        for (int i = 0; i < 300; ++i) {
            const std::string id = "n" + std::to_string(i);
            std::string blocks;
            // Zero to three blocks. The counter is lowered before the body runs, so with three
            // blocks b is 2, 1 and 0, and wrapped paragraphs are named p2 to p0 by position.
            for (std::uint64_t b = next() % 4; b-- > 0;) {
                switch (next() % 4) {
                    case 0:
                        blocks += R"({"attributes":{"id":"p)" + std::to_string(b) +
                                  R"(","extra":{}},"node":{"type":"paragraph","data":[)" + runs() + "]}},";
                        break;
                    case 1: blocks += R"({"type":"heading","attrs":{"id":"h"},"content":[)" + runs() + "]},"; break;
                    case 2: blocks += R"({"type":"box","data":[)" + runs() + "]},"; break;  // no block
                    default: blocks += R"({"type":"paragraph","content":[)" + runs() + "]},"; break;
                }
            }
            // Each block above ends in a comma. This empty paragraph closes the list, which keeps
            // the JSON valid even when no block was drawn, and it can match nothing.
            blocks += R"({"type":"paragraph","content":[]})";
            std::string file = R"({"id":")" + id + R"(","content":{"type":"root","data":[)" + blocks + "]}}";
            // Half of the files get a special form by their number, so each form occurs 30 times
            // among the 300.
            switch (i % 10) {
                // Removes the closing brace of the whole object, so the file breaks off only at
                // its very end, after text that may match.
                case 1: file.pop_back(); break;                                                            // bad JSON
                case 2: file = R"({"content":{"type":"text","data":"x"},"content":)" + file + "}"; break;  // repeated
                case 3: file += "\xff"; break;                                                             // not UTF-8
                case 4: file = R"({"id":")" + id + R"("})"; break;                                         // no content
                case 5: file = json::to_pretty(json::Value::parse(file)); break;  // with line breaks
                default: break;
            }
            // Eight files, from n5 to n264 in steps of 37, get the wrong extension and must be
            // left out by both passes.
            write_file(dir_ / "nodes" / (id + (i % 37 == 5 ? ".txt" : ".json")), file);
            // A third of the nodes have no record and must show the default title. The record's
            // file name differs from the node id, so titles can be found only by the id inside.
            if (i % 3 != 0)
                record("a" + std::to_string(i) + ".json", R"({"id":")" + id + R"(","title":")" + text() + R"("})");
        }
        record("late.json", R"({"id":"n1","title":"later"})");
        record("numbered.json", R"({"id":"n2","title":2})");
        // A folder whose name ends like a node file: it passes a test of the extension alone and
        // must still give no result.
        fs::create_directories(dir_ / "nodes" / "folder.json");
    }
    // The plain pass. It first gathers the titles, then parses each node file in listing order and
    // collects its fragments. It takes no shortcut over the raw bytes, which makes its answer the
    // measure for the fast search.
    std::vector<SearchResult> reference(std::string_view query) {
        std::map<std::string, std::string> titles;
        for (const auto& entry : fs::directory_iterator(dir_ / "AssetMetadata")) {
            if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
            auto record = json_object_in(entry.path());
            if (!record) continue;
            auto id = record->find("id"), title = record->find("title");
            if (id != record->end() && title != record->end() && id->is_string() && title->is_string())
                titles[id->get<std::string>()] = title->get<std::string>();
        }
        std::vector<SearchResult> results;
        for (const auto& entry : fs::directory_iterator(dir_ / "nodes")) {
            if (entry.path().extension() != ".json") continue;
            auto node = json_object_in(entry.path());
            if (!node || !node->contains("content")) continue;
            std::vector<SearchFragment> fragments;
            // The query is lowercased here because collect_block_fragments is handed it ready for
            // comparison.
            collect_block_fragments((*node)["content"], lowercase(query), fragments);
            if (fragments.empty()) continue;
            // The id comes from the file name and not from the "id" member, and the title is
            // looked up by that same name.
            const auto id = entry.path().stem().string();
            const auto title = titles.find(id);
            results.push_back({id, title != titles.end() ? title->second : std::string(default_search_title()),
                               std::move(fragments)});
        }
        return results;
    }
};

TEST_F(SearchDifferential, EqualsAPlainPassOverEveryFile) {
    // Words with case pairs beyond ASCII, mappings to several characters, contexts (the final
    // sigma), characters without case, combining marks, control characters and other escapes
    // of the JSON text.
    const std::vector<std::string> words = {
        "猫",      "又",  "ねこ", "カー", "ー",     "Kelvin \u212A", "k",      "K",           "\u0130stanbul",
        "i\u0307", "ΣΑΣ", "σας",  "ς",    "Straße", "STRASSE",       "ß",      "ǅ",           "Ａ",
        "ａ",      "abc", "ABC",  " ",    "😀",      "e\u0301",       "\u0301", "\\\"",        "\\n",
        "。",      "\\t", "\\r",  "\\b",  "\\f",    "\\/",           "\\\\",   "col1\\tcol2", "text",
        "data"};
    // Once with \u escapes among the words, and once without any: then no file is parsed only
    // because an escape might spell the query.
    for (const char* escapes : {"\\u732b", "\\u0009", ""}) {
        SCOPED_TRACE(escapes);
        // Clears the earlier round's files, which could otherwise remain beside the new ones.
        fs::remove_all(dir_);
        std::vector<std::string> pool = words;
        // The third, empty entry adds no word. An extra word also changes what each random number
        // picks, so the rounds differ in more than the escape.
        if (*escapes) pool.emplace_back(escapes);
        write_project(pool);
        // Some queries arise only across joined words, such as 猫又 and "cabc". Others, such as
        // "text", "data" and the quote, also stand in the JSON around the text, where a hit in the
        // bytes is no match.
        const std::vector<std::string> queries = {
            "猫",     "猫又", "ねこ", "k",    "K",    "\u212A", "i\u0307", "\u0130", "σ",   "ς",
            "Σ",      "ss",   "ß",    "ー",   "ａ",   "Ａ",     "😀",       "abc",    " ab", "e\u0301",
            "\u0301", "又ね", "\"",   "ǆ",    "\b",   "\fa",    "b\r",     "/",      "\\",  "col1\tcol2",
            "\tcol",  "2\n",  "a\t",  "text", "data", "ca",     "bck",     "cabc"};
        // (A query of white space alone finds nothing before any file is read.)
        for (const auto& query : queries)
            EXPECT_EQ(to_value(search_project_content(dir_.string(), query)).dump(), to_value(reference(query)).dump())
                << query;
    }
}
// Node files of every shape the walk may meet, searched by the raw-byte path that finds the
// blocks without parsing the file and by the plain pass alike: rubies and notes beside the text,
// text under "text" or under a "data" that is no string, blocks inside boxes and inside other
// blocks, blocks outside "content", keys in any order, ids of every kind, numbers and literals,
// and files the raw path leaves to the parser (repeated keys, \u escapes, exponents, long
// numbers, deep nesting, a byte-order mark, trailing bytes, no object at the top).
class StructuredDifferential : public SearchDifferential {
protected:
    // Builds each file from small generators that return raw JSON text and call one another:
    // strings, inline nodes, runs of them, blocks and the whole object. The seed must not be zero,
    // since the shifts below would then yield only zeros.
    void write_structured_project(const std::vector<std::string>& words, std::uint64_t seed) {
        auto next = [&] {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            return seed;
        };
        auto pick = [&](std::size_t n) { return static_cast<std::size_t>(next() % n); };
        auto str = [&] {
            std::string out = "\"";
            for (std::size_t n = pick(4); n-- > 0;) out += words[pick(words.size())];
            return out + "\"";
        };
        const std::vector<std::string> scalars = {"1",    "-2.5", "0",     "1e3", "12345678901234567890",
                                                  "true", "null", "false", "[]",  "{}"};
        auto scalar = [&] { return scalars[pick(scalars.size())]; };
        using Members = std::vector<std::pair<std::string, std::string>>;
        // Joins the members into an object. One time in three they are shuffled first, so no
        // reader may count on "type" coming before "data". The draws for nested members stand in
        // braced lists, which C++ evaluates from left to right, so a seed gives the same project
        // each time.
        auto object = [&](Members members) {
            if (pick(3) == 0)
                for (std::size_t i = members.size(); i > 1; --i) std::swap(members[i - 1], members[pick(i)]);
            // About one object in sixty repeats one of its keys with a string as the value. This
            // comes after the shuffle, so the repeat is the last member.
            if (!members.empty() && pick(60) == 0) members.push_back({members[pick(members.size())].first, str()});
            std::string out = "{";
            for (const auto& [key, value] : members) out += (out.size() > 1 ? "," : "") + ("\"" + key + "\":") + value;
            return out + "}";
        };
        auto text = [&] { return object({{"type", "\"text\""}, {"data", str()}}); };
        // Five of nine draws give a special form: text under "text", a ruby, a note, a text node
        // whose "data" is a scalar or empty container, or such a value in place of a node. The
        // other four give an ordinary text node.
        auto inline_node = [&]() -> std::string {
            switch (pick(9)) {
                case 0: return object({{"type", "\"text\""}, {"text", str()}});
                case 1:
                    return object(
                        {{"type", "\"ruby\""}, {"data", object({{"base", "[" + text() + "]"}, {"text", str()}})}});
                case 2: return object({{"type", "\"note\""}, {"data", str()}});
                case 3: return object({{"type", "\"text\""}, {"data", scalar()}, {"text", str()}});
                case 4: return scalar();
                default: return text();
            }
        };
        // Zero to three inline nodes, followed by an extra element where one is given; blocks use
        // this to place another block inside their own text.
        auto runs = [&](std::string extra = "") {
            std::string out = "[";
            for (std::size_t n = pick(4); n-- > 0;) out += (out.size() > 1 ? "," : "") + inline_node();
            if (!extra.empty()) out += (out.size() > 1 ? "," : "") + extra;
            return out + "]";
        };
        // The second id holds an escaped quote, line break and slash, which both passes must give
        // back decoded alike; 7 and null are ids that are no strings.
        const std::vector<std::string> ids = {"\"p1\"", "\"q\\\"\\n\\/\"", "7", "null", "\"猫\""};
        auto id = [&] { return ids[pick(ids.size())]; };
        // Heading is listed twice, so two draws in five give it; "quote" and the number 5 are
        // types that are neither heading nor paragraph.
        const std::vector<std::string> types = {"\"paragraph\"", "\"heading\"", "\"heading\"", "\"quote\"", "5"};
        auto type = [&] { return types[pick(types.size())]; };
        // A std::function, because the lambda has to call itself by name.
        std::function<std::string(int)> block = [&](int depth) -> std::string {
            // One block in four holds another, down to depth 3, which ends the recursion. The
            // inner block is drawn before the shape is chosen, so shapes without room for it
            // simply drop it.
            const std::string inner = depth < 3 && pick(4) == 0 ? block(depth + 1) : "";
            switch (pick(7)) {
                case 0:
                    return object({{"attributes", object({{"id", id()}, {"extra", "{}"}})},
                                   {"node", object({{"type", type()}, {"data", runs(inner)}})}});
                case 1:
                    return object({{"attributes", scalar()}, {"node", object({{"type", type()}, {"data", runs()}})}});
                case 2:
                    // Carries "attrs" and "attributes" together, with "attrs" sometimes no object,
                    // so the choice between the two ids is compared as well.
                    return object({{"type", type()},
                                   {"attrs", pick(2) ? object({{"id", id()}}) : scalar()},
                                   {"attributes", object({{"id", id()}})},
                                   {"content", runs(inner)}});
                case 3:
                    return object({{"type", type()}, {"attributes", object({{"id", id()}})}, {"data", runs(inner)}});
                case 4: return object({{"node", object({{"type", type()}, {"data", runs()}})}});  // no attributes
                // A box is not searched for its own text, but a paragraph or heading inside it can
                // still be met by the walk.
                case 5: return object({{"type", "\"box\""}, {"data", "[" + (inner.empty() ? text() : inner) + "]"}});
                default: return object({{"type", type()}, {"content", runs(inner)}});
            }
        };
        for (int i = 0; i < 300; ++i) {
            const std::string node_id = "n" + std::to_string(i);
            std::string blocks = "[";
            for (std::size_t b = pick(5); b-- > 0;) blocks += (blocks.size() > 1 ? "," : "") + block(0);
            blocks += "]";
            Members top = {{"id", "\"" + node_id + "\""},
                           {"format_version", "1"},
                           {"content", object({{"type", "\"root\""}, {"data", blocks}})}};
            if (pick(4) == 0) top.push_back({"outside", block(0)});  // never searched
            std::string file = object(top);
            switch (i % 12) {
                case 1:  // with line breaks, where it parses
                    if (auto parsed = json::from_text<json::Value>(file)) file = json::to_pretty(*parsed);
                    break;
                case 2: file = "\xEF\xBB\xBF" + file; break;
                case 3: file += " x"; break;
                case 4: file = "[" + file + "]"; break;
                case 5:
                    // The key is present in each file, wherever the shuffle put it. Inserting a
                    // member with its comma just before it keeps the object well formed in any
                    // order.
                    file.insert(file.find("\"format_version\""),
                                "\"deep\":" + std::string(110, '[') + std::string(110, ']') + ",");
                    break;
                case 6: file.insert(file.find("\"format_version\""), "\"escaped\":\"\\u0041\","); break;
                default: break;
            }
            write_file(dir_ / "nodes" / (node_id + ".json"), file);
            if (i % 3 != 0) record("a" + std::to_string(i) + ".json", R"({"id":")" + node_id + R"(","title":"t"})");
        }
    }
};

TEST_F(StructuredDifferential, RawBlocksAnswerAsTheParsedFile) {
    // "paragraph" and "heading" serve as words too, so the same bytes occur both as a block's type
    // and in its text.
    const std::vector<std::string> words = {"猫",  "ねこ", "又",     "ΣΑΣ",       "σ",       "Straße", "STRASSE",
                                            "K",   "k",    "\u0130", "i\u0307",   "😀",       "\\\"",   "\\n",
                                            "\\/", "text", "data",   "paragraph", "heading", " ",      "。"};
    // The query of a line break and "s" needs two words in a row, an escaped \n and then one that
    // begins with S; the decoded and folded text has to be compared, not the bytes of the file.
    const std::vector<std::string> queries = {"猫",   "ねこ", "猫又",      "σ", "Σ",  "ss",  "ß",
                                              "k",    "K",    "i\u0307",   "😀", "\"", "\ns", "/",
                                              "text", "data", "paragraph", "a", " 猫"};
    // Three seeds give three different projects; the trace names the seed, which is enough to
    // write the failing one again.
    for (const std::uint64_t seed : {0x9E3779B97F4A7C15ull, 0xD1B54A32D192ED03ull, 0x8CB92BA72F3D8DD7ull}) {
        SCOPED_TRACE(seed);
        fs::remove_all(dir_);
        write_structured_project(words, seed);
        for (const auto& query : queries)
            EXPECT_EQ(to_value(search_project_content(dir_.string(), query)).dump(), to_value(reference(query)).dump())
                << query;
    }
}
}  // namespace
