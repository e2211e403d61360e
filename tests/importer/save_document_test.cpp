// Saving a parsed manuscript as a bind with its node files and asset records.
#include "importer/persistence/save_document.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>

#include "importer/formats/plain/plain.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "util/atomic_write.hpp"
#include "util/timestamp.hpp"
#include "util/uuid.hpp"

namespace {

namespace fs = std::filesystem;
namespace vrt_ir = model::vrt_ir;
using importer::persistence::save_document;
using model::vrt_document::VrtIrDocument;
using model::vrt_document::VrtIrSection;
using test_support::read_file;
using test_support::TempDir;

// The outer braces are the paragraph's list of child nodes and the inner ones its single text
// node, so one string becomes one block of content.
vrt_ir::VrtIrElement paragraph(const std::string& text) {
    return vrt_ir::VrtIrElement::create(vrt_ir::node::Paragraph{{vrt_ir::node::Text{text}}});
}

// Each head becomes one section whose body is its own title with 本文 added: {"一", 1} gives a
// section titled 一 at level 1 holding the paragraph 一本文. The bodies differ as the titles do, so
// content stored under the wrong node shows up. Title, colophon and root stay unset for the tests
// to fill in.
VrtIrDocument sectioned(const std::vector<std::pair<std::string, std::uint8_t>>& heads) {
    VrtIrDocument document;
    for (const auto& [title, level] : heads) document.sections.push_back({title, {paragraph(title + "本文")}, level});
    return document;
}

// The steps of one atomic write, in order.
constexpr util::WriteStep WRITE_STEPS[] = {util::WriteStep::create_temp, util::WriteStep::write,
                                           util::WriteStep::sync_file, util::WriteStep::rename,
                                           util::WriteStep::sync_folder};

json::Value read_json(const fs::path& file) { return json::parse(read_file(file)).value(); }

// A failure names the file of `folder` it concerns, then the system's reason.
void expect_names_file(const std::string& error, const std::string& folder, const std::string& reason) {
    // The file's name is an id made during the save, so the message can only be compared up to the
    // folder and from the extension on.
    EXPECT_TRUE(error.starts_with("Cannot write \"" + folder + "/")) << error;
    EXPECT_TRUE(error.ends_with(".json\": " + reason)) << error;
}

// The names come out in the order the object iterates, and the callers compare them with a vector,
// so a record whose keys change places fails as surely as one that lacks a key.
std::vector<std::string> keys(const json::Value& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

// The project folder is only named here, not created. Some tests make it first, others leave that
// to the save, which has to cope with both.
class SaveDocument : public ::testing::Test {
protected:
    json::Value bind(const std::string& bind_id) { return read_json(project_ / "binds" / (bind_id + ".json")); }
    // Asset title of each node id in the bind.
    std::map<std::string, std::string> titles(const json::Value& bind) {
        // Top edges name "root" as their parent, yet it is no entry of the bind's nodes, so it is
        // put in by hand; without it the lookup with at() would throw on the first edge.
        std::map<std::string, std::string> out{{"root", "root"}};
        // A bind's node holds no title, only an asset id. The title is found by following that id
        // to the record in AssetMetadata, so this also fails if a node points to a record that was
        // not written.
        for (const auto& [node_id, node] : bind["nodes"].items())
            out[node_id] =
                read_json(project_ / "AssetMetadata" / (node["asset_id"].get<std::string>() + ".json"))["title"]
                    .get<std::string>();
        return out;
    }
    TempDir dir_;
    // Built from dir_, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    fs::path project_ = dir_ / "project";
};

// A section hangs from the nearest earlier one of a lower level above 0, or from the root if there
// is none. Level 0 goes to the root and takes no children: with A 1, B 0, C 2 the parent of C is
// A, although B stands between. Ranks start afresh under each parent at "0|i00000:" and gain one z
// per further sibling, and as a prefix sorts before the longer string, text order is document
// order.
TEST_F(SaveDocument, HeadingLevelsMakeTheTreeAndRanksKeepTheOrder) {
    using Edge = std::tuple<std::string, std::string, std::string>;
    // The edges are listed as parent title, child title and rank, because the ids in the bind are
    // new at every save and can't be written down beforehand.
    struct Case {
        std::vector<std::pair<std::string, std::uint8_t>> heads;
        std::vector<Edge> edges;
    };
    // In the first case C and D, at level 2, go under B, the latest level 1. F, at level 3, goes
    // straight under E at level 1, so a skipped level gets no node to fill it. In the last case
    // both heads are at level 2 with nothing above them, and both go to the root.
    for (const auto& c : std::vector<Case>{
             {{{"はじめに", 0}, {"A", 1}, {"B", 1}, {"C", 2}, {"D", 2}, {"E", 1}, {"F", 3}},
              {{"root", "はじめに", "0|i00000:"},
               {"root", "A", "0|i00000:z"},
               {"root", "B", "0|i00000:zz"},
               {"B", "C", "0|i00000:"},
               {"B", "D", "0|i00000:z"},
               {"root", "E", "0|i00000:zzz"},
               {"E", "F", "0|i00000:"}}},
             {{{"A", 1}, {"B", 0}, {"C", 2}},
              {{"root", "A", "0|i00000:"}, {"root", "B", "0|i00000:z"}, {"A", "C", "0|i00000:"}}},
             {{{"A", 2}, {"B", 2}}, {{"root", "A", "0|i00000:"}, {"root", "B", "0|i00000:z"}}},
         }) {
        // The cases share one project, so binds and records pile up in it. Each check reads only
        // the bind whose id this save returned, and the earlier ones don't disturb it.
        auto saved = save_document(project_, sectioned(c.heads), "fallback");
        ASSERT_TRUE(saved) << saved.error();
        auto written = bind(saved->bind_id);
        auto title = titles(written);
        std::vector<Edge> edges;
        for (const auto& edge : written["edges"])
            edges.emplace_back(title.at(edge["parent"]), title.at(edge["child"]), edge["rank"]);
        EXPECT_EQ(edges, c.edges);
        // The node id a save answers with is that of the document's first section, not of the last
        // one written.
        EXPECT_EQ(written["edges"][0]["child"], saved->node_id);
    }
}

TEST_F(SaveDocument, WritesEveryRecordKeyByKey) {
    auto document = sectioned({{"一", 1}, {"二", 1}});
    document.title = "題";
    document.colophon = "底本：全集\n";
    // A document with sections takes its nodes from them alone. This root is set to show that: the
    // content check below expects the sections' elements and two nodes, with no third one for the
    // root.
    document.root = paragraph("無視される");
    fs::create_directories(project_);
    auto saved = save_document(project_, document, "fallback");
    ASSERT_TRUE(saved) << saved.error();

    auto written = bind(saved->bind_id);
    EXPECT_EQ(keys(written), (std::vector<std::string>{"id", "name", "nodes", "edges", "primary_asset_ids"}));
    EXPECT_EQ(written["id"], saved->bind_id);
    EXPECT_EQ(written["name"], "題");
    ASSERT_EQ(written["nodes"].size(), 2u);
    // Version 7 ids begin with the time they were made, which is what lets the comparison of asset
    // id and node id below stand for the order of their making.
    EXPECT_EQ(util::parse_uuid(saved->bind_id)->version(), 7);

    std::vector<std::string> asset_ids;
    std::string timestamp;
    std::size_t index = 0;
    // The index runs beside the nodes and is used for the edges, the titles and the sections, so
    // the loop also requires that the bind lists its nodes in document order.
    for (const auto& [node_id, node] : written["nodes"].items()) {
        EXPECT_EQ(keys(node), (std::vector<std::string>{"id", "asset_id", "link_type"}));
        EXPECT_EQ(node["id"], node_id);
        EXPECT_EQ(node["link_type"], "primary");
        const std::string asset_id = node["asset_id"];
        EXPECT_NE(asset_id, node_id);
        // Compared as text. The two ids may be made within one millisecond, so this holds only
        // while the generator keeps counting upwards inside it.
        EXPECT_LT(asset_id, node_id) << "the asset id is made first";
        asset_ids.push_back(asset_id);
        EXPECT_EQ(written["edges"][index]["child"], node_id);
        EXPECT_EQ(keys(written["edges"][index]), (std::vector<std::string>{"parent", "child", "rank"}));

        auto record = read_json(project_ / "AssetMetadata" / (asset_id + ".json"));
        EXPECT_EQ(keys(record), (std::vector<std::string>{"id", "asset_type", "kind", "source", "path", "title",
                                                          "is_trashed", "created_at", "updated_at", "meta"}));
        EXPECT_EQ(record["id"], asset_id);
        EXPECT_EQ(record["asset_type"], "cjk");
        EXPECT_EQ(record["kind"], "composite");
        EXPECT_EQ(record["source"], "managed");
        EXPECT_EQ(record["path"], "nodes/" + asset_id + ".json");
        EXPECT_EQ(record["title"], index == 0 ? "一" : "二");
        EXPECT_EQ(record["is_trashed"], false);
        EXPECT_TRUE(record["meta"].is_null());
        EXPECT_EQ(record["created_at"], record["updated_at"]);
        // The first record's time is kept and each later one is held against it, so a clock read
        // once per record would fail here as soon as two reads differ.
        if (timestamp.empty()) timestamp = record["created_at"];
        EXPECT_EQ(record["created_at"], timestamp) << "one time per import";

        const std::string node_text = read_file(project_ / "nodes" / (asset_id + ".json"));
        // The text is checked before it is parsed, since a parser would accept a newline at the
        // end without a word.
        EXPECT_NE(node_text.back(), '\n');
        auto node_file = json::parse(node_text).value();
        EXPECT_EQ(keys(node_file), (std::vector<std::string>{"id", "format_version", "content"}));
        EXPECT_EQ(node_file["id"], asset_id);
        EXPECT_EQ(node_file["format_version"], 1);
        // The stored content is read back through the model and compared as a node, so the check
        // covers reading as well as writing. What is stored is a Root around the section's
        // elements; the heading's title is kept in the record, not added to the content.
        auto content = vrt_ir::VrtIrNode::from_json_value(node_file["content"]);
        ASSERT_TRUE(content) << content.error();
        EXPECT_EQ(*content, vrt_ir::VrtIrNode(vrt_ir::node::Root{document.sections[index].elements}));
        ++index;
    }
    EXPECT_EQ(written["primary_asset_ids"], json::Value(asset_ids));
    // 24 characters ending in Z means UTC with three digits of fraction: 10 for the date, 1 for
    // the T, 12 for a time such as 00:00:00.000, and 1 for the Z.
    EXPECT_EQ(timestamp.size(), 24u);
    EXPECT_EQ(timestamp.back(), 'Z');
    EXPECT_TRUE(util::parse_rfc3339(timestamp));
    // Compared as bytes, which also fixes the two-space indent, the Japanese text left unescaped,
    // the line break written as an escape, and no newline after the last brace.
    EXPECT_EQ(read_file(project_ / "endofbook.json"), "{\n  \"content\": \"底本：全集\\n\"\n}");
}

// The plain format gives a root and no sections. The one node then carries the root's content, and
// the fallback name serves twice, as the name of the bind and as the title of the record.
TEST_F(SaveDocument, APlainDocumentIsOneNodeNamedByTheFallback) {
    auto document = importer::formats::plain::PlainFormat::parse("一\n二\n");
    fs::create_directories(project_);
    test_support::write_file(project_ / "endofbook.json", "{\"content\": \"old\"}");
    auto saved = save_document(project_, document, "第一稿");
    ASSERT_TRUE(saved) << saved.error();
    auto written = bind(saved->bind_id);
    EXPECT_EQ(written["name"], "第一稿");
    ASSERT_EQ(written["nodes"].size(), 1u);
    auto& node = written["nodes"][saved->node_id];
    EXPECT_EQ(titles(written).at(saved->node_id), "第一稿");
    auto stored = read_json(project_ / "nodes" / (node["asset_id"].get<std::string>() + ".json"));
    EXPECT_EQ(stored["content"], document.root->node.to_json_value());
    // The single node is an ordinary first child of the root, with the same parent and rank that
    // the first of many sections would get.
    EXPECT_EQ(written["edges"][0], (json::Value{{"parent", "root"}, {"child", saved->node_id}, {"rank", "0|i00000:"}}));
    EXPECT_EQ(read_file(project_ / "endofbook.json"), "{\"content\": \"old\"}") << "no colophon, no change";
}

// The project folder does not exist beforehand. The refusal comes when the nodes folder is already
// made and before any bind or record folder is, so the check for emptiness sits between those two
// points.
TEST_F(SaveDocument, AnEmptyDocumentIsRefusedBeforeAnyRecord) {
    auto saved = save_document(project_, VrtIrDocument{}, "x");
    EXPECT_EQ(saved.error(), "Empty document");
    EXPECT_TRUE(fs::is_directory(project_ / "nodes"));
    EXPECT_FALSE(fs::exists(project_ / "binds"));
    EXPECT_FALSE(fs::exists(project_ / "AssetMetadata"));
}

TEST_F(SaveDocument, AFailedWriteEndsTheSaveAndLeavesNoBind) {
    // The handler is asked before a step is carried out. An error number makes that step fail with
    // it, and nullopt lets it go ahead. It stays in force until the scope object is destroyed,
    // here at the end of the test.
    util::WriteFaultScope fault([](util::WriteStep step, const fs::path& target) -> std::optional<int> {
        if (step == util::WriteStep::create_temp && target.parent_path().filename() == "AssetMetadata") return ENOSPC;
        return std::nullopt;
    });
    auto document = sectioned({{"一", 1}});
    // Set so that the missing endofbook.json at the end means something: without a colophon to
    // write, the file would be absent in any case.
    document.colophon = "底本：x";
    fs::create_directories(project_);
    auto saved = save_document(project_, document, "x");
    expect_names_file(saved.error(), "AssetMetadata", "No space left on device (os error 28)");
    // The node file written before goes with the failed batch, and the folders made for it.
    EXPECT_FALSE(fs::exists(project_ / "nodes"));
    // The project folder was empty before the save, so both folders were made by it and are its
    // own to remove. A folder that stood there already has to stay, as the bind test with
    // kept.json shows.
    EXPECT_FALSE(fs::exists(project_ / "AssetMetadata"));
    EXPECT_FALSE(fs::exists(project_ / "binds"));
    EXPECT_FALSE(fs::exists(project_ / "endofbook.json")) << "a failed save leaves no trace";
}

// A save that fails once its entries are written, or where a link stands for a folder it would
// make, keeps the project's colophon and what stood there.
TEST_F(SaveDocument, AFailedCommitKeepsTheColophonAndALinkInTheWay) {
    util::WriteFaultScope fault([](util::WriteStep step, const fs::path& target) -> std::optional<int> {
        // Syncing follows writing, so this failure arrives when the text of a node file is
        // complete and only its durability is in doubt. The save must still count it as failed and
        // take everything back.
        if (step == util::WriteStep::sync_file && target.parent_path().filename() == "nodes") return EIO;
        return std::nullopt;
    });
    auto document = sectioned({{"一", 1}, {"二", 1}});
    document.colophon = "底本：新";
    fs::create_directories(project_);
    test_support::write_file(project_ / "endofbook.json", "{\"content\": \"old\"}");
    auto saved = save_document(project_, document, "x");
    expect_names_file(saved.error(), "nodes", "Input/output error (os error 5)");
    EXPECT_EQ(read_file(project_ / "endofbook.json"), "{\"content\": \"old\"}");
    EXPECT_FALSE(fs::exists(project_ / "nodes"));

    // The link's target is never created, so the link dangles. Making a folder of that name still
    // fails with "File exists", because the name itself is taken.
    fs::create_directory_symlink(dir_ / "elsewhere", project_ / "AssetMetadata");
    // The fault on syncing node files is still in force, yet the error expected is that of the
    // folder. The folders are therefore made before any node file is synced.
    auto blocked = save_document(project_, document, "x");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "Cannot create folder \"AssetMetadata\": File exists (os error 17)");
    // Asked with is_symlink, which looks at the link itself; exists() would follow it to the
    // missing target and answer false even with the link in place.
    EXPECT_TRUE(fs::is_symlink(project_ / "AssetMetadata")) << "the link is not the save's to remove";
}

// A project unpacked from an archive chooses its links: a records folder that is a link out of
// the project gets none of the import's files, and the refusal names it.
TEST_F(SaveDocument, ARecordsFolderThatIsALinkGetsNothing) {
    for (const char* folder : {"nodes", "AssetMetadata", "binds"}) {
        SCOPED_TRACE(folder);
        TempDir dir;
        const fs::path project = dir / "project", outside = dir / "outside";
        for (const char* made : {"nodes", "AssetMetadata", "binds"}) fs::create_directories(project / made);
        fs::create_directories(outside);
        // Plain remove is enough because the folder was only just made and is empty. The other two
        // stay real folders, so the refusal can come from this one link alone.
        fs::remove(project / folder);
        fs::create_directory_symlink(outside, project / folder);
        // Unlike the dangling link of the test before, this one leads to a real, writable folder.
        // Nothing in the file system would stop the writes, so the refusal has to come from the
        // save's own look at the folder.
        auto saved = save_document(project, sectioned({{"一", 1}, {"二", 1}}), "x");
        ASSERT_FALSE(saved);
        EXPECT_NE(saved.error().find("\"" + std::string(folder) + "\" is a link"), std::string::npos) << saved.error();
        EXPECT_TRUE(fs::is_empty(outside));
    }
}

// The node files and records are synced, each folder once, before the bind is begun.
TEST_F(SaveDocument, TheBindIsWrittenOnceItsNodesAreDurable) {
    // Nothing is made to fail here: the handler only notes each step with its target and lets it
    // go on, which gives the exact order of the writes.
    std::vector<std::pair<util::WriteStep, fs::path>> steps;
    util::WriteFaultScope record([&](util::WriteStep step, const fs::path& target) -> std::optional<int> {
        steps.emplace_back(step, target);
        return std::nullopt;
    });
    ASSERT_TRUE(save_document(project_, sectioned({{"一", 1}, {"二", 2}, {"三", 1}, {"四", 0}}), "x"));
    // The target of a folder sync is a file within that folder, so the parent's name tells which
    // folder is meant for that step as for the others.
    auto in = [](const fs::path& target) { return target.parent_path().filename().string(); };
    const auto bind_begun =
        std::find_if(steps.begin(), steps.end(), [&](const auto& s) { return in(s.second) == "binds"; });
    ASSERT_NE(bind_begun, steps.end());
    // Four sections mean four files in each of nodes and AssetMetadata, so a count of 1 per folder
    // shows that one sync covers the whole batch. A sync after every file would give 4.
    std::map<std::string, int> folder_syncs;
    for (auto it = steps.begin(); it != bind_begun; ++it) {
        if (it->first == util::WriteStep::sync_folder) ++folder_syncs[in(it->second)];
    }
    // And the import's note in the project folder, before any of them goes into place.
    EXPECT_EQ(folder_syncs, (std::map<std::string, int>{{"AssetMetadata", 1}, {"nodes", 1}, {"project", 1}}));
    // This holds because the document has no colophon; writing one would add steps in the project
    // folder after the bind.
    for (auto it = bind_begun; it != steps.end(); ++it) EXPECT_EQ(in(it->second), "binds");
}

// A failure at any step of a node file fails the save with no bind, no temporary, and only
// whole files that a direct write would give.
TEST_F(SaveDocument, AFailureAmongTheNodesLeavesNoBindAndWholeFiles) {
    using util::WriteStep;
    // Each step gets its own temporary folder, so what one failure leaves can't be taken for the
    // result of another.
    for (auto failing : WRITE_STEPS) {
        TempDir dir;
        const fs::path project = dir / "project";
        int node_files = 0;
        util::WriteFaultScope fault([&](WriteStep step, const fs::path& target) -> std::optional<int> {
            // Only the step under test is counted, and only in nodes. With rename failing, the
            // first two renames pass and the third gets EIO, so there are finished files at that
            // moment. The folder sync comes once for the batch and would never reach 3, hence its
            // own condition.
            if (target.parent_path().filename() != "nodes" || step != failing) return std::nullopt;
            // The third node file, or the only folder sync.
            if (step == WriteStep::sync_folder || ++node_files == 3) return EIO;
            return std::nullopt;
        });
        auto saved = save_document(project, sectioned({{"一", 1}, {"二", 1}, {"三", 1}, {"四", 1}}), "x");
        ASSERT_FALSE(saved) << static_cast<int>(failing);
        expect_names_file(saved.error(), "nodes", "Input/output error (os error 5)");
        EXPECT_FALSE(fs::exists(project / "binds")) << static_cast<int>(failing);
        for (const char* folder : {"nodes", "AssetMetadata"}) {
            // A failed save may have removed the folders it made, which is as good an outcome as
            // leaving only whole files in them.
            if (!fs::exists(project / folder)) continue;
            for (const auto& entry : fs::directory_iterator(project / folder)) {
                const auto name = entry.path().filename().string();
                EXPECT_FALSE(name.ends_with(".tmp")) << name;
                auto parsed = json::parse(read_file(entry.path()));
                ASSERT_TRUE(parsed) << name;
                // The id inside has to match the name, so a file holding another node's text would
                // be caught although it parses.
                EXPECT_EQ((*parsed)["id"].get<std::string>() + ".json", name);
            }
        }
    }
}

// Every file below the folder with its bytes, by relative path.
std::map<std::string, std::string> tree_of(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto name = fs::relative(entry.path(), folder).string();
        // Folders get an entry of their own, so an empty one left behind makes two trees differ
        // even when the files are the same.
        out[name] = entry.is_directory() ? "<folder>" : read_file(entry.path());
    }
    return out;
}

// The bind fails at each step of its write, after the entries are in place: the save removes
// what it wrote and the folders it made, and keeps the old colophon.
TEST_F(SaveDocument, AFailedBindWriteLeavesTheProjectAsItWas) {
    using util::WriteStep;
    for (auto failing : WRITE_STEPS) {
        TempDir dir;
        const fs::path project = dir / "project";
        test_support::write_file(project / "endofbook.json", "{\"content\": \"old\"}");
        // With this file the nodes folder exists before the save, while AssetMetadata and binds do
        // not. The save has to remove its own node files yet keep this folder, and remove the
        // other two altogether.
        test_support::write_file(project / "nodes" / "kept.json", "{}");
        const auto before = tree_of(project);
        util::WriteFaultScope fault([&](WriteStep step, const fs::path& target) -> std::optional<int> {
            // When the failing step is the folder sync, the rename has already been done and the
            // bind stands under its final name. The save must then take back the bind itself, not
            // only a temporary.
            if (step == failing && target.parent_path().filename() == "binds") return ENOSPC;
            return std::nullopt;
        });
        auto document = sectioned({{"一", 1}, {"二", 2}});
        document.colophon = "底本：新";
        auto saved = save_document(project, document, "x");
        ASSERT_FALSE(saved) << static_cast<int>(failing);
        expect_names_file(saved.error(), "binds", "No space left on device (os error 28)");
        EXPECT_EQ(tree_of(project), before) << static_cast<int>(failing);
    }
}

// A node given an element at a time is written as they come, not held to its end, and its file
// holds the bytes the node written whole gives.
TEST_F(SaveDocument, ALongNodeIsWrittenAsItsElementsCome) {
    vrt_ir::Elements elements;
    // About 192,000 bytes of text in 64 pieces, so that the file can be seen to grow long before
    // the node is complete.
    for (int i = 0; i < 64; ++i) elements.push_back(paragraph(std::string(3000, 'a' + i % 26)));
    std::string whole;
    json::PrettyWriter file(whole);
    file.begin_object();
    file.key("id");
    // The asset id is not known until the save, so an empty string is written in its place and its
    // position remembered. The id is inserted later at id_at + 1, just past the opening quote.
    const std::size_t id_at = whole.size();
    file.string("");
    file.key("format_version");
    file.integer(1);
    file.key("content");
    vrt_ir::write_root_json(file, elements);
    file.end_object();

    // Every file in the folder counts, whatever its name, because the text of an unfinished node
    // is still in a temporary.
    auto written_so_far = [&] {
        std::uintmax_t bytes = 0;
        for (const auto& entry : fs::directory_iterator(project_ / "nodes")) bytes += entry.file_size();
        return bytes;
    };
    importer::persistence::DocumentWriter writer(project_);
    ASSERT_TRUE(writer.begin_node("長い", 0));
    for (const auto& element : elements) ASSERT_TRUE(writer.add_element(element));
    // Polled rather than read once, as the bytes need not have arrived when add_element returns. A
    // third of the text, some 64,000 bytes, leaves room for what is still buffered while ruling
    // out a node held back whole.
    EXPECT_TRUE(test_support::eventually([&] { return written_so_far() >= whole.size() / 3; }))
        << "the node's text is in its file before the node ends";
    ASSERT_TRUE(writer.end_node());
    auto saved = writer.finish("題", std::nullopt);
    ASSERT_TRUE(saved) << saved.error();
    const std::string asset_id = bind(saved->bind_id)["primary_asset_ids"][0];
    whole.insert(id_at + 1, asset_id);
    EXPECT_EQ(read_file(project_ / "nodes" / (asset_id + ".json")), whole);
}

// Blocks (indentation, table, alignment, box, warichu) given as their start, their items and
// their end, long or empty, inside one another, with elements of the node's own given meanwhile
// (first in the node, long, beside an empty block), give the node file the node given whole
// gives, those elements before the block, byte for byte.
TEST_F(SaveDocument, ABlockGivenInPiecesIsWrittenAsTheWholeOne) {
    vrt_ir::Elements lines;
    for (int i = 0; i < 64; ++i) lines.push_back(paragraph(std::string(3000, 'a' + i % 26)));
    // A warichu holds bare nodes where the other blocks hold elements, so the same paragraphs are
    // needed in both forms.
    vrt_ir::Nodes warichu_lines;
    for (const auto& line : lines) warichu_lines.push_back(line.node);
    auto indentation = [](vrt_ir::Elements content) {
        return vrt_ir::VrtIrElement::create(vrt_ir::node::Indentation{2, std::move(content)});
    };
    auto page_break = vrt_ir::VrtIrElement::create(vrt_ir::node::PageBreak{});
    auto box = vrt_ir::VrtIrElement::create(vrt_ir::node::Box{{paragraph(std::string(100'000, 'z'))}});
    auto rule = vrt_ir::VrtIrElement::create(vrt_ir::node::Rule{});
    auto warichu = vrt_ir::VrtIrElement::create(vrt_ir::node::Warichu{warichu_lines});
    auto table = vrt_ir::VrtIrElement::create(vrt_ir::node::Table{lines});
    // Puts a long block inside a long block, as the table's last item after its 64 paragraphs.
    vrt_ir::block_elements(table.node)->push_back(warichu);
    auto alignment = vrt_ir::VrtIrElement::create(vrt_ir::node::Alignment{"right", {paragraph("署名")}});
    auto boxed = vrt_ir::VrtIrElement::create(vrt_ir::node::Box{{paragraph("前"), indentation(lines), rule}});
    // The node whole; an element marked true is given while the block after it is open.
    const std::vector<std::pair<vrt_ir::VrtIrElement, bool>> node = {{page_break, true},
                                                                     {box, true},
                                                                     {indentation(lines), false},
                                                                     {paragraph("前"), false},
                                                                     {rule, true},
                                                                     {indentation({}), false},
                                                                     {indentation({paragraph("中")}), false},
                                                                     {table, false},
                                                                     {warichu, true},
                                                                     {boxed, false},
                                                                     {alignment, false},
                                                                     {paragraph("後"), false}};
    auto node_file = [&](const fs::path& project, bool in_pieces) {
        importer::persistence::DocumentWriter writer(project);
        EXPECT_TRUE(writer.begin_node("題", 0));
        // Warichu is asked for by itself because block_elements finds no element list in it; its
        // content is given through add_node_into_block instead.
        auto is_block = [](vrt_ir::VrtIrElement element) {
            return vrt_ir::block_elements(element.node) || element.node.as<vrt_ir::node::Warichu>();
        };
        // A block given in pieces as the number `number`, the blocks inside it as the next ones,
        // and closed `into`; `meanwhile` goes to the node halfway.
        std::function<void(vrt_ir::VrtIrElement, std::size_t, std::optional<std::size_t>,
                           std::vector<vrt_ir::VrtIrElement>*)>
            give = [&](vrt_ir::VrtIrElement block, std::size_t number, std::optional<std::size_t> into,
                       std::vector<vrt_ir::VrtIrElement>* meanwhile) {
                vrt_ir::Elements items;
                vrt_ir::Nodes paragraphs;
                if (auto* content = vrt_ir::block_elements(block.node)) {
                    // The content is taken out and an empty list left behind, so the block opened
                    // below is only its start with its settings, such as the indentation's 2. This
                    // has to come before open_block, which takes the block away.
                    items = std::exchange(*content, {});
                } else {
                    paragraphs = std::exchange(block.node.as<vrt_ir::node::Warichu>()->nodes, {});
                }
                EXPECT_TRUE(writer.open_block(number, std::move(block)));
                auto give_meanwhile = [&] {
                    // Inner blocks are given a null here; only the outermost one hands over the
                    // node's waiting elements.
                    if (!meanwhile) return;
                    for (auto& before : *meanwhile) EXPECT_TRUE(writer.add_element(std::move(before)));
                    meanwhile->clear();
                };
                // One of the two lists is empty, depending on the kind of block, so the sum is
                // simply the length of the other.
                const std::size_t count = items.size() + paragraphs.size();
                for (std::size_t i = 0; i < count; ++i) {
                    // With 64 items the waiting elements go in before item 32, and with one item
                    // before item 0, since 1 / 2 is 0.
                    if (i == count / 2) give_meanwhile();
                    if (i < paragraphs.size()) {
                        EXPECT_TRUE(writer.add_node_into_block(number, paragraphs[i]));
                    } else if (is_block(items[i])) {
                        // An inner block takes the next number and is closed into the one around
                        // it. In the last box the outer block is 0 and the indentation 1, closed
                        // into 0 while that is still open.
                        give(items[i], number + 1, number, nullptr);
                    } else {
                        EXPECT_TRUE(writer.add_into_block(number, items[i]));
                    }
                }
                // Needed for the empty block, where the loop never runs. For the others the list
                // was cleared halfway and this adds nothing.
                give_meanwhile();
                EXPECT_TRUE(writer.close_block(number, into));
            };
        std::vector<vrt_ir::VrtIrElement> meanwhile;
        for (const auto& [element, given_meanwhile] : node) {
            if (in_pieces && given_meanwhile) {
                // Held back until the next block is open. The whole form writes the same element
                // in its place before that block, so equal files mean the writer put it there too.
                meanwhile.push_back(element);
            } else if (!in_pieces || !is_block(element)) {
                EXPECT_TRUE(writer.add_element(element));
            } else {
                give(element, 0, std::nullopt, &meanwhile);
            }
        }
        EXPECT_TRUE(writer.end_node());
        auto saved = writer.finish("題", std::nullopt);
        EXPECT_TRUE(saved);
        const std::string asset_id = read_json(project / "binds" / (saved->bind_id + ".json"))["primary_asset_ids"][0];
        auto text = read_file(project / "nodes" / (asset_id + ".json"));
        // The file names its own fresh asset id; the rest must agree.
        text.replace(text.find(asset_id), asset_id.size(), "id");
        return text;
    };
    EXPECT_EQ(node_file(dir_ / "pieces", true), node_file(dir_ / "whole", false));
}

// The folder must exist, as this iterator throws otherwise. The caller's project has a nodes
// folder from the start.
std::size_t temporaries_in(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) count += entry.path().extension() == ".tmp";
    return count;
}

// A block's content waits in a temporary beside the node file; a failure to make it or write
// it ends the save, and the project is left as it was, that temporary gone.
TEST_F(SaveDocument, AFailureWhileABlockIsPutAsideLeavesTheProjectAsItWas) {
    using util::WriteStep;
    for (auto failing : {WriteStep::create_temp, WriteStep::write}) {
        TempDir dir;
        const fs::path project = dir / "project";
        test_support::write_file(project / "endofbook.json", "{\"content\": \"old\"}");
        test_support::write_file(project / "nodes" / "kept.json", "{}");
        const auto before = tree_of(project);
        // Shows that the fault was reached. Without it, a change in when temporaries are made
        // could let the test go by without the failure it is about.
        bool failed = false;
        util::WriteFaultScope fault([&](WriteStep step, const fs::path& target) -> std::optional<int> {
            if (step != failing || target.parent_path().filename() != "nodes") return std::nullopt;
            // Beside the node file's own temporary: the block's about to be made, or made.
            const std::size_t beside = failing == WriteStep::create_temp ? 1 : 2;
            // The handler is asked before the step, so the block's temporary is not yet counted
            // when it is about to be made: one is there then, two once it is being written. The
            // node file's own steps before that see 0 or 1 and pass.
            if (temporaries_in(project / "nodes") != beside) return std::nullopt;
            failed = true;
            return ENOSPC;
        });
        {
            // Lives in a scope of its own so that it is destroyed before the tree is compared, and
            // what it clears at its end is gone by then.
            importer::persistence::DocumentWriter writer(project);
            // Stops at the first call that fails and hands on its error. The test does not say
            // which call that is, as it depends on when the writer puts its bytes out.
            auto save = [&]() -> Result<void> {
                if (auto r = writer.begin_node("題", 0); !r) return r;
                if (auto r = writer.add_element(paragraph("前")); !r) return r;
                if (auto r = writer.open_block(0, vrt_ir::VrtIrElement::create(vrt_ir::node::Indentation{2, {}})); !r)
                    return r;
                for (int i = 0; i < 64; ++i) {
                    if (auto r = writer.add_into_block(0, paragraph(std::string(3000, 'a' + i % 26))); !r) return r;
                    // After the 33rd item a page break goes to the node itself while the block is
                    // still open, so the failure is also tried with the two kinds of content
                    // mixed.
                    if (i != 32) continue;
                    if (auto r = writer.add_element(vrt_ir::VrtIrElement::create(vrt_ir::node::PageBreak{})); !r)
                        return r;
                }
                if (auto r = writer.close_block(0, std::nullopt); !r) return r;
                if (auto r = writer.end_node(); !r) return r;
                auto saved = writer.finish("題", std::nullopt);
                if (!saved) return err(saved.error());
                return {};
            };
            auto saved = save();
            ASSERT_FALSE(saved) << static_cast<int>(failing);
            // The bytes put aside are the node file's.
            expect_names_file(saved.error(), "nodes", "No space left on device (os error 28)");
        }
        EXPECT_TRUE(failed) << static_cast<int>(failing);
        EXPECT_EQ(tree_of(project), before) << static_cast<int>(failing);
    }
}

// A long block waits in a temporary beside its node file and is copied in at its end; what is
// copied is freed as the copy goes, so the save needs little more room on the disk than the node
// file it leaves (the room in use is read at every write of the node file and its temporary).
TEST_F(SaveDocument, ALongBlockNeedsLittleMoreRoomThanItsNodeFile) {
    const fs::path& project = project_;
    auto room_in_use = [&] {
        std::uintmax_t bytes = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(project / "nodes", ec)) {
            struct stat st {};
            // st_blocks counts units of 512 bytes really allotted, not the file's length, so room
            // given back from the middle of a file lowers the sum. A file that vanishes between
            // the listing and the stat is passed over.
            if (::stat(entry.path().c_str(), &st) == 0) bytes += static_cast<std::uintmax_t>(st.st_blocks) * 512;
        }
        return bytes;
    };
    std::uintmax_t most = 0;
    util::WriteFaultScope watch([&](util::WriteStep step, const fs::path&) -> std::optional<int> {
        if (step == util::WriteStep::write) most = std::max(most, room_in_use());
        return std::nullopt;
    });
    importer::persistence::DocumentWriter writer(project);
    ASSERT_TRUE(writer.begin_node("題", 0));
    ASSERT_TRUE(writer.open_block(0, vrt_ir::VrtIrElement::create(vrt_ir::node::Indentation{2, {}})));
    // About 8,000,000 bytes of text. A copy that freed nothing until its end would need close to
    // twice that at its peak, far over the limit checked below.
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(writer.add_into_block(0, paragraph(std::string(4000, 'a' + i % 26))));
    ASSERT_TRUE(writer.close_block(0, std::nullopt));
    ASSERT_TRUE(writer.end_node());
    auto saved = writer.finish("題", std::nullopt);
    ASSERT_TRUE(saved) << saved.error();
    const std::string asset_id = bind(saved->bind_id)["primary_asset_ids"][0];
    const auto node_file = fs::file_size(project / "nodes" / (asset_id + ".json"));
    // The tenth allowed on top is some 800,000 bytes here, for the part of the copy that exists
    // twice at any moment.
    EXPECT_LE(most, node_file + node_file / 10) << "the node file holds " << node_file << " bytes";
}

// The colophon is written after the bind, when the import already stands, so its failure is not a
// reason to undo the nodes. This is the reverse of a failing bind, which takes everything back.
TEST_F(SaveDocument, AColophonThatCannotBeWrittenDoesNotStopTheSave) {
    util::WriteFaultScope fault([](util::WriteStep step, const fs::path& target) -> std::optional<int> {
        if (step == util::WriteStep::write && target.filename() == "endofbook.json") return EIO;
        return std::nullopt;
    });
    auto document = sectioned({{"一", 1}});
    document.colophon = "底本：x";
    auto saved = save_document(project_, document, "x");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_FALSE(fs::exists(project_ / "endofbook.json"));
}

}  // namespace
