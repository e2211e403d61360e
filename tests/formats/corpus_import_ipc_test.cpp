// The real corpus imported through ov-ipc into a project made by cmd_create_project, read
// back from the files in bind order, opened with cmd_load_node_content and checked with
// check_node_data.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "corpus_support.hpp"
#include "importer/formats/aozora/document.hpp"
#include "json/parse.hpp"
#include "support/corpus.hpp"
#include "support/ov_ipc.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace vrt_ir = model::vrt_ir;
using test_support::read_file;
using test_support::run_ov_ipc;
using test_support::TempDir;

json::Value invoke(const std::string& name, json::Value args) {
    return json::Value{{"invoke", name}, {"args", std::move(args)}};
}
// Script step that waits for what was invoked before it. The import script puts one after each
// command, the analysis script a single one after all its invokes.
const json::Value AWAIT = {{"await", true}};

std::string corpus_path(const std::string& name) { return std::string(OSTREL_CORPUS_DIR) + "/" + name; }

json::Value read_json(const fs::path& file) { return json::parse(read_file(file)).value(); }

// Returns the names as a list in iteration order, so comparing two results also compares the order
// of the members, not just which ones exist.
std::vector<std::string> keys(const json::Value& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

// The bind's node ids, parents before children and siblings by rank.
std::vector<std::string> in_bind_order(const json::Value& bind) {
    // Maps a parent id to (rank, child id) pairs. Rank comes first so that sorting the pairs
    // orders siblings by rank, compared as strings, with the child id deciding between equal
    // ranks.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> children;
    for (const auto& edge : bind["edges"]) children[edge["parent"]].emplace_back(edge["rank"], edge["child"]);
    std::vector<std::string> order;
    // A lambda cannot name itself, so it receives itself as a parameter in order to recurse.
    auto walk = [&](auto& self, const std::string& parent) -> void {
        // Recursion may add keys to the map while this reference is in use. That works because
        // inserting into a std::map leaves references to its other entries valid.
        auto& list = children[parent];
        std::sort(list.begin(), list.end());
        for (const auto& [rank, child] : list) {
            order.push_back(child);
            self(self, child);
        }
    };
    // "root" is the parent id of the top-level nodes and is not itself put in the order. A node
    // that cannot be reached from it is missing from the result, which the import test notices by
    // comparing sizes.
    walk(walk, "root");
    return order;
}

// GoogleTest makes a new fixture object for each test, so each one gets its own temporary
// directory.
class CorpusImportIpc : public ::testing::Test {
protected:
    // Node files are named by asset id, not by node id, so the bind is needed to get from one to
    // the other.
    fs::path node_file(const json::Value& bind, const std::string& node_id) {
        return project_ / "nodes" / (bind["nodes"][node_id]["asset_id"].get<std::string>() + ".json");
    }
    TempDir dir_;
    // Must stay below dir_, which its initializer reads: members are initialized in declaration
    // order. The last part has to match the name passed to cmd_create_project.
    fs::path project_ = dir_ / "novel";
};

const std::string REFUSED_TEXT = "chukiichiran_kinyurei.txt";
const std::string REFUSAL =
    "Line 290: Found suspicious Aozora note (possible malformed tag): ［＃大見出し］. Contains keyword '見出し' but "
    "was not parsed as such.";

TEST_F(CorpusImportIpc, ImportsEveryFileKeepingEveryLineAndOpensAndChecksEveryNode) {
    OSTREL_SKIP_WITHOUT_CORPUS();
    std::vector<json::Value> script = {
        invoke("cmd_create_project", {{"path", dir_.path().string()}, {"name", "novel"}}), AWAIT};
    // Each import is awaited before the next starts, so the replies line up with corpus::files()
    // and it is certain which colophon is written last.
    for (const auto& name : corpus::files()) {
        script.push_back(
            invoke("import_txt_file", {{"projectPath", project_.string()}, {"filePath", corpus_path(name)}}));
        script.push_back(AWAIT);
    }
    auto run = run_ov_ipc(dir_.path(), script);
    // "error" entries are kept apart from the "err" of a command's own reply, which the refused
    // text is expected to give. The streamed front() is evaluated only on failure, when the list
    // is not empty.
    ASSERT_EQ(run.with_key("error").size(), 0u) << run.with_key("error").front().dump();
    ASSERT_TRUE(run.replies("cmd_create_project").at(0).contains("ok")) << run.replies("cmd_create_project")[0].dump();
    auto imports = run.replies("import_txt_file");
    ASSERT_EQ(imports.size(), corpus::files().size());

    std::vector<std::string> node_ids;
    std::string last_colophon;
    for (std::size_t i = 0; i < imports.size(); ++i) {
        const auto& name = corpus::files()[i];
        // A refused text adds no node ids, so the second run below covers only the imported ones.
        if (name == REFUSED_TEXT) {
            EXPECT_EQ(imports[i]["err"], REFUSAL);
            continue;
        }
        ASSERT_TRUE(imports[i].contains("ok")) << name << ": " << imports[i].dump();
        const auto& reply = imports[i]["ok"];
        EXPECT_EQ(keys(reply), (std::vector<std::string>{"bind_id", "node_id"})) << name;
        auto bind = read_json(project_ / "binds" / (reply["bind_id"].get<std::string>() + ".json"));
        auto order = in_bind_order(bind);
        // Equal counts show that the walk from "root" reached as many nodes as the bind holds.
        ASSERT_EQ(order.size(), bind["nodes"].size()) << name;
        EXPECT_EQ(order.front(), reply["node_id"]) << name;

        // The same text is parsed directly, without ov-ipc, to give the title, sections and
        // colophon that the stored files are compared with.
        const auto source = corpus::read(name);
        auto expected = importer::formats::aozora::parser::parse_to_document(source);
        ASSERT_TRUE(expected) << name;
        EXPECT_EQ(bind["name"], *expected->title) << name;
        ASSERT_EQ(order.size(), expected->sections.size()) << name;
        std::string text;
        for (std::size_t s = 0; s < order.size(); ++s) {
            auto stored = read_json(node_file(bind, order[s]));
            auto root = vrt_ir::VrtIrNode::from_json_value(stored["content"]);
            ASSERT_TRUE(root) << name << ": " << root.error();
            ASSERT_EQ(root->kind(), vrt_ir::NodeKind::Root) << name;
            const auto& elements = root->as<vrt_ir::node::Root>()->elements;
            const auto section_text = corpus::reduced_text(elements);
            // Compared section by section, so text that slipped into a neighbouring node is
            // noticed even though the joined text would be the same.
            EXPECT_EQ(section_text, corpus::reduced_text(expected->sections[s].elements)) << name << " " << s;
            text += section_text;
            auto record = read_json(project_ / "AssetMetadata" / (stored["id"].get<std::string>() + ".json"));
            EXPECT_EQ(record["title"], expected->sections[s].title) << name;
            node_ids.push_back(order[s]);
        }
        // Checks the stored text against the source itself. Comparing with the parser's result
        // alone would miss a line that the parser drops on both sides.
        EXPECT_EQ(corpus::first_lost_line(source, text), "") << name;
        if (expected->colophon) last_colophon = *expected->colophon;
    }
    // Each import with a colophon replaces the file: the last one stays.
    EXPECT_EQ(read_json(project_ / "endofbook.json")["content"], last_colophon);

    // A second run starts from the project directory, so the nodes are loaded from what the first
    // run stored.
    std::vector<json::Value> reopen = {invoke("cmd_open_project", {{"path", project_.string()}}), AWAIT};
    // The first run collected node ids, but both commands below need asset ids: one inside the
    // path, the other as its "nodeId" argument. Directory order does not matter, since this only
    // fills a map.
    std::map<std::string, std::string> asset_of;
    for (const auto& entry : fs::directory_iterator(project_ / "binds")) {
        auto bind = read_json(entry.path());
        for (const auto& [node_id, node] : bind["nodes"].items()) asset_of[node_id] = node["asset_id"];
    }
    for (const auto& node_id : node_ids) {
        reopen.push_back(invoke("cmd_load_node_content", {{"relPath", "nodes/" + asset_of.at(node_id) + ".json"}}));
        reopen.push_back(AWAIT);
        reopen.push_back(invoke("check_node_data", {{"nodeId", asset_of.at(node_id)}, {"dryRun", true}}));
        reopen.push_back(AWAIT);
    }
    auto opened = run_ov_ipc(dir_.path(), reopen);
    ASSERT_TRUE(opened.replies("cmd_open_project").at(0).contains("ok"))
        << opened.replies("cmd_open_project")[0].dump();
    auto loads = opened.replies("cmd_load_node_content");
    // One reply for each node: without this check, a missing reply would simply shorten the loop
    // below.
    ASSERT_EQ(loads.size(), node_ids.size());
    for (const auto& load : loads) {
        ASSERT_TRUE(load.contains("ok")) << load.dump();
        EXPECT_EQ(load["ok"]["type"], "doc");
    }
    auto checks = opened.replies("check_node_data");
    ASSERT_EQ(checks.size(), node_ids.size());
    for (const auto& check : checks) {
        ASSERT_TRUE(check.contains("ok")) << check.dump();
        EXPECT_EQ(check["ok"]["issues_found"], 0) << check.dump();
        ASSERT_EQ(check["ok"]["results"].size(), 1u) << check.dump();
        EXPECT_EQ(check["ok"]["results"][0]["status"], "OK") << check.dump();
    }
}

TEST_F(CorpusImportIpc, AnalysisFollowsTheDecodingRows) {
    OSTREL_SKIP_WITHOUT_CORPUS();  // one row reads a real Shift_JIS text
    // No byte order mark, no markup and mixed line ends: expected as plain text with null title
    // and author and no sections.
    test_support::write_file(dir_ / "plain.txt", "猫\r\n犬\n");
    test_support::write_file(dir_ / "bom.txt", "\xEF\xBB\xBF題\n著者\n吾輩《わがはい》\n");
    // 0x80 cannot start a UTF-8 character. The row expects it to become U+FFFD in the title while
    // the file is still analysed.
    test_support::write_file(dir_ / "bad_after_bom.txt", "\xEF\xBB\xBF題\x80\n");
    // The length is given because the text holds a zero byte. After the mark FF FE, the bytes 4C
    // 98 are U+984C (題) in little-endian order and 0A 00 is the newline; without the 6 the string
    // would end one byte early.
    test_support::write_file(dir_ / "le.txt", std::string("\xFF\xFE\x4C\x98\n\0", 6));
    // The same text in big-endian order: 98 4C, then 00 0A. Here the zero byte comes before the
    // newline, so without the length the whole line end would be lost.
    test_support::write_file(dir_ / "be.txt", std::string("\xFE\xFF\x98\x4C\0\n", 6));
    struct Case {
        std::string path;
        json::Value reply;
    };
    const std::vector<Case> cases = {
        {(dir_ / "plain.txt").string(),
         {{"format", "Plain Text"}, {"title", nullptr}, {"author", nullptr}, {"section_count", 0}}},
        {(dir_ / "bom.txt").string(),
         {{"format", "Aozora Bunko"}, {"title", "題"}, {"author", "著者"}, {"section_count", 1}}},
        {(dir_ / "bad_after_bom.txt").string(),
         {{"format", "Aozora Bunko"}, {"title", "題\uFFFD"}, {"author", nullptr}, {"section_count", 1}}},
        {(dir_ / "le.txt").string(),
         {{"format", "Aozora Bunko"}, {"title", "題"}, {"author", nullptr}, {"section_count", 1}}},
        {(dir_ / "be.txt").string(),
         {{"format", "Aozora Bunko"}, {"title", "題"}, {"author", nullptr}, {"section_count", 1}}},
        {corpus_path("kumono_ito.txt"),
         {{"format", "Aozora Bunko"}, {"title", "蜘蛛の糸"}, {"author", "芥川龍之介"}, {"section_count", 4}}},
    };
    std::vector<json::Value> script;
    for (const auto& c : cases) script.push_back(invoke("analyze_txt_file", {{"filePath", c.path}}));
    // Goes last so that reply i still belongs to case i; this extra reply is why the expected
    // count is one higher.
    script.push_back(invoke("analyze_txt_file", {{"filePath", (dir_ / "none.txt").string()}}));
    script.push_back(AWAIT);
    auto run = run_ov_ipc(dir_.path(), script);
    auto replies = run.replies("analyze_txt_file");
    ASSERT_EQ(replies.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(replies[i]["ok"], cases[i].reply) << cases[i].path << ": " << replies[i].dump();
        // Checks the order of the members as well, through the list that keys() returns.
        EXPECT_EQ(keys(replies[i]["ok"]), keys(cases[i].reply)) << cases[i].path;
    }
    EXPECT_EQ(replies.back()["err"],
              "Cannot read \"" + (dir_ / "none.txt").string() + "\": No such file or directory (os error 2)");
}

}  // namespace
