/*
 * Checks the project search at three depths: cutting fragments from a string, taking plain text
 * out of a JSON block, and searching a folder on disk. The folder tests write node files and title
 * records into a temporary directory, run the search and compare the result as JSON. Most of those
 * comparisons use the dumped text, so key order and null values count too.
 */
#include "utils/search.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace utils::search;
using test_support::TempDir;
using test_support::write_file;

// Digits cycling 0-9, so a slice shows where it was cut.
std::string filler(std::size_t n) {
    // i % 10 stays within 0 to 9, so the sum is a digit character; filler(12) gives
    // "012345678901".
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('0' + i % 10);
    return out;
}

std::vector<std::string> texts(const std::vector<SearchFragment>& fragments) {
    std::vector<std::string> out;
    for (const auto& fragment : fragments) out.push_back(fragment.text);
    return out;
}

TEST(FindMatchFragments, CutsContextAroundEachOccurrence) {
    struct Case {
        const char* name;
        std::string text;
        std::string query;
        std::vector<std::string> fragments;
    };
    // For at50 the match covers characters 50 and 51. The fragment starts 20 before it, at 30, and
    // runs 47 characters to 76, which is 25 past the match; both sides are cut, so both get dots.
    const std::string digits = filler(100);
    std::string at50 = digits;
    at50.replace(50, 2, "XY");
    // These two straddle the limit of 20 leading characters: a match at 20 reaches back to 0 and
    // loses nothing, one at 21 reaches back to 1 and loses a character. With 30 characters the
    // text ends before the trailing context does, so no dots follow.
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
    // Fragments are compared as a list, so repeats count: "aa" in "aaaa" must give two equal
    // entries, for the matches at 0 and 2, and not a third for the overlap at 1.
    for (const auto& c : cases) EXPECT_EQ(texts(find_match_fragments(c.text, c.query)), c.fragments) << c.name;
}

// The full mapping may change the number of characters and look at the neighbours: U+0130 becomes
// two code points, and the last sigma of a word gets its own form. Text without case comes back
// unchanged.
TEST(Lowercase, UsesTheFullMapping) {
    EXPECT_EQ(lowercase("ABC"), "abc");
    EXPECT_EQ(lowercase("\u0130"), "i\u0307");
    EXPECT_EQ(lowercase("ΟΔΟΣ"), "οδος");  // the final sigma
    EXPECT_EQ(lowercase("漢字カナ"), "漢字カナ");
}

TEST(BlockPlainText, TakesOnlyTextNodes) {
    // Ruby gives its base and drops the reading, and the note gives nothing. The fourth entry has
    // a number under "data", which hides its "text" instead of falling back to it; the fifth has
    // no "data", so its "text" is read.
    auto block = json::Value::parse(R"({"type":"paragraph","data":[
        {"type":"text","data":"吾輩は"},
        {"type":"ruby","data":{"base":[{"type":"text","data":"猫"}],"text":"ねこ"}},
        {"type":"note","data":"注記"},
        {"type":"text","text":"である","data":5},
        {"type":"text","text":"。"}]})");
    std::string text;
    block_plain_text(block, text);
    EXPECT_EQ(text, "吾輩は猫。");
}

class ProjectSearch : public ::testing::Test {
protected:
    // The content goes into the record as raw JSON, so callers pass an object and not plain text.
    // The id serves both as file name and as the stored id.
    void node(const std::string& id, const std::string& content) {
        write_file(dir_ / "nodes" / (id + ".json"),
                   R"({"id":")" + id + R"(","format_version":1,"content":)" + content + "}");
    }
    void record(const std::string& file, const std::string& text) { write_file(dir_ / "AssetMetadata" / file, text); }
    json::Value search(const std::string& query) { return to_value(search_project_content(dir_.string(), query)); }

    // Must stay above dir_, which is initialised from it; members are built in the order of
    // declaration.
    TempDir folder_{"ostrel-search"};
    fs::path dir_ = folder_.path();
};

// A wrapped block has its id beside "node", a typed one has it in "attrs". Where "attrs" holds no
// id the result is null, even with an "attributes" object next to it. The box shows that text
// outside paragraphs and headings is not searched, and n3, without a match, yields no entry.
TEST_F(ProjectSearch, FindsParagraphsAndHeadingsOfBothForms) {
    // The stored element form, and the typed form of the editor.
    node("n1", R"({"type":"root","data":[
        {"type":"heading","data":{"level":1,"content":[{"type":"text","data":"第一章 猫"}]},
         "attributes":{"id":"h1","extra":{}}},
        {"attributes":{"id":"p1","extra":{}},"node":{"type":"paragraph","data":[{"type":"text","data":"猫と猫"}]}},
        {"type":"box","data":[{"type":"text","data":"猫はここにいない"}]}]})");
    node("n2", R"({"type":"doc","content":[
        {"type":"paragraph","attrs":{"id":"t1"},"content":[{"type":"text","text":"黒い猫"}]},
        {"type":"paragraph","attrs":{},"attributes":{"id":"ignored"},"content":[{"type":"text","text":"白い猫"}]}]})");
    node("n3", R"({"type":"root","data":[{"type":"paragraph","data":[{"type":"text","data":"犬"}]}]})");
    // None of these three may add a result or stop the search. The text file holds a real match,
    // so it would show up if its extension were ignored.
    write_file(dir_ / "nodes" / "nocontent.json", R"({"id":"x"})");
    write_file(dir_ / "nodes" / "broken.json", "{");
    write_file(dir_ / "nodes" / "other.txt",
               R"({"content":{"type":"paragraph","content":[{"type":"text","text":"猫"}]}})");
    record("n1.json", R"({"id":"n1","title":"第一章"})");
    // A title that is not a string counts as missing, hence "Untitled Node" below.
    record("n2.json", R"({"id":"n2","title":7})");
    record("bad.json", "not json");

    auto results = search("猫");
    ASSERT_EQ(results.size(), 2u) << results.dump();
    // Keyed by id, so the test holds in whatever order the nodes come back.
    std::map<std::string, json::Value> by_id;
    for (const auto& r : results) by_id[r["node_id"].get<std::string>()] = r;
    EXPECT_EQ(by_id["n1"].dump(),
              R"({"node_id":"n1","title":"第一章","fragments":[{"text":"第一章 猫","paragraph_id":"h1"},)"
              R"({"text":"猫と猫","paragraph_id":"p1"},{"text":"猫と猫","paragraph_id":"p1"}]})");
    EXPECT_EQ(by_id["n2"].dump(),
              R"({"node_id":"n2","title":"Untitled Node","fragments":[{"text":"黒い猫","paragraph_id":"t1"},)"
              R"({"text":"白い猫","paragraph_id":null}]})");
}

// The same ruby is found by its base and not by its reading. The ideographic space U+3000 counts
// as blank like the ASCII ones, while a trimmed " 漢字" would have matched.
TEST_F(ProjectSearch, RubyReadingsAndBlankQueriesFindNothing) {
    node("n1", R"({"type":"root","data":[{"attributes":{"id":"p1","extra":{}},"node":{"type":"paragraph","data":[
        {"type":"ruby","data":{"base":[{"type":"text","data":"漢字"}],"text":"かんじ"}}]}}]})");
    EXPECT_EQ(search("かんじ").dump(), "[]");
    EXPECT_EQ(search("漢字")[0]["fragments"].dump(), R"([{"text":"漢字","paragraph_id":"p1"}])");
    EXPECT_EQ(search("   ").dump(), "[]");
    EXPECT_EQ(search("\u3000\t").dump(), "[]");
    // Outer white space is part of the query.
    EXPECT_EQ(search(" 漢字").dump(), "[]");
}

// The first search runs in a project folder where no nodes folder was made, the second in one that
// does not exist itself; both give an empty list, not an error.
TEST_F(ProjectSearch, MissingFoldersGiveNothing) {
    EXPECT_EQ(search("a").dump(), "[]");
    EXPECT_EQ(to_value(search_project_content((dir_ / "none").string(), "a")).dump(), "[]");
}

}  // namespace
