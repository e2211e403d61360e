// Export runs on real project folders: the walk and the joined document, the per-node log
// lines, every refusal and failure with its text, the encodings and the written bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "export/runner.hpp"
#include "json/value.hpp"
#include "model/captured_log.hpp"
#include "nodes.hpp"
#include "support/project_folder.hpp"
#include "support/temp_dir.hpp"
#include "text/encoding/encoding.hpp"
#include "util/atomic_write.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using vrt_test::CapturedLog;

// Fields left at nullopt are not written to the bind at all, so a test can tell a missing key from
// an odd value.
struct Node {
    std::string id;
    std::optional<std::string> asset_id;
    std::optional<std::string> state;
};
// The parent "root" puts the child on the top level; it needs no entry among the nodes. Siblings
// are ordered by rank.
struct Edge {
    std::string parent, child, rank;
};

// "exclude" is missing on purpose: the tests that want such nodes have to name that state.
const std::vector<std::string> ALL = {"outline", "candidate", "wip", "ready"};

// Builds a project folder from binds and node files, runs the export on it and reads the result
// back. bind() and node_file() replace what an earlier call wrote under the same id, so a test can
// change the project between two runs.
class ExportRun : public ::testing::Test {
protected:
    void bind(const std::vector<Node>& list, const std::vector<Edge>& edges, const std::string& id = "b1") const {
        // The nodes are an object keyed by id while the edges form an array, and an edge may name
        // a node that has no entry.
        json::Value nodes = json::Value::object();
        for (const auto& n : list) {
            json::Value node = {{"id", n.id}, {"link_type", "file"}};
            if (n.asset_id) node["asset_id"] = *n.asset_id;
            if (n.state) node["export_state"] = *n.state;
            nodes[n.id] = node;
        }
        json::Value edge_list = json::Value::array();
        for (const auto& e : edges) edge_list.push_back({{"parent", e.parent}, {"child", e.child}, {"rank", e.rank}});
        const json::Value bind = {{"id", id}, {"name", "本"}, {"nodes", nodes}, {"edges", edge_list}};
        write_file(project() / "binds" / (id + ".json"), bind.dump(2));
    }
    void node_file(const std::string& asset_id, const nodes::VrtIrNode& content) const {
        // The asset id is both the file name and the "id" inside; content is the serialized tree.
        write_file(project() / "nodes" / (asset_id + ".json"),
                   json::Value{{"id", asset_id}, {"content", content.to_json_value()}}.dump(2));
    }
    // One top-level node "n1" holding `content`.
    void single(const nodes::VrtIrNode& content) const {
        bind({{"n1", "a1", "ready"}}, {{"root", "n1", "0|a:"}});
        node_file("a1", content);
    }
    fs::path project() const { return dir_ / "project"; }

    // The defaults describe a run that works with single(): plain text of bind b1 into the exports
    // folder as export.txt. A test sets just the fields it is about.
    struct Args {
        std::string format = "txt";
        std::string target = "exports";
        std::string bind_id = "b1";
        std::vector<std::string> states = ALL;
        std::string default_name = "export";
        std::optional<std::string> file_name, encoding, ruby_style, local_path;
    };
    Result<std::string> run(const Args& a) const { return run_in(project().string(), a); }
    // Static and given the folder, so that a run can also be pointed at a project that does not
    // exist.
    static Result<std::string> run_in(const std::string& folder, const Args& a) {
        return export_::run_export_internal({.project_folder = folder,
                                             .format = a.format,
                                             .target = a.target,
                                             .bind_id = a.bind_id,
                                             .include_states = a.states,
                                             .default_name = a.default_name,
                                             .file_name = a.file_name,
                                             .encoding = a.encoding,
                                             .ruby_style = a.ruby_style,
                                             .local_path = a.local_path});
    }
    // The written file of a run that must succeed.
    std::string written(const Args& a) const {
        auto path = run(a);
        // The check is not fatal, as the function returns a value. An empty result can therefore
        // mean an empty document or a failed run, but the failed run has already marked the test
        // as failed. The error text is evaluated only in that case.
        EXPECT_TRUE(path) << path.error();
        return path ? read_file(*path) : "";
    }

    TempDir dir_;
};

// The run's log lines without their time stamps.
std::vector<std::string> without_time(std::vector<std::string> lines) {
    // Cuts a line up to the first " [" and keeps the bracket, so it begins with "[CORE]". A line
    // without that sequence stays as it is.
    for (auto& line : lines)
        if (const auto origin = line.find(" ["); origin != std::string::npos) line.erase(0, origin + 1);
    return lines;
}

TEST_F(ExportRun, WalksTheBindInRankOrderAndJoinsTheDocuments) {
    // A's rank sorts after B's bytewise ("0" < ":"); X is excluded with its "ready" child;
    // O (outline, not taken) still has its "wip" child walked; M has no entry in `nodes`.
    bind({{"A", std::nullopt, std::nullopt},
          {"B", "asset-b", "ready"},
          {"C", "asset-c", "unknown"},
          {"X", "asset-x", "exclude"},
          {"Y", "asset-y", "ready"},
          {"O", "asset-o", "outline"},
          {"W", "asset-w", "wip"}},
         {{"root", "A", "0|i0000:"},
          {"root", "B", "0|i00000:"},
          {"B", "C", "0|a:"},
          {"root", "X", "0|j:"},
          {"X", "Y", "0|a:"},
          {"root", "M", "0|b:"},
          {"root", "O", "0|k:"},
          {"O", "W", "0|a:"}});
    // Node A has no asset_id, so its file is looked up under the node's own id.
    node_file("A", nodes::root({nodes::para("A1"), nodes::para("A2")}));
    node_file("asset-b", nodes::root({nodes::para("B")}));
    node_file("asset-c", nodes::para("C"));  // not a root: one element of its own
    node_file("asset-x", nodes::root({nodes::para("X")}));
    node_file("asset-y", nodes::root({nodes::para("Y")}));
    node_file("asset-o", nodes::root({nodes::para("O")}));
    node_file("asset-w", nodes::root({nodes::para("W")}));

    Args args;
    // Top-level order by rank is M, B, A, X, O, and a child follows its parent directly. M yields
    // nothing and no error. A has no state and C an unknown one, yet both are taken here and are
    // missing below when "wip" is not listed, so both count as "wip". The paragraphs of all
    // documents are joined by single line feeds, with none at the end.
    args.states = {"wip", "ready"};
    EXPECT_EQ(written(args), "B\nC\nA1\nA2\nW");
    // X is taken now, but its child Y is "ready", which this set does not hold.
    args.states = {"exclude"};
    EXPECT_EQ(written(args), "X");
    // Y appears only because X above it is taken as well. In the first run Y was "ready" and
    // wanted too, but it was cut off together with its excluded parent.
    args.states = {"exclude", "ready"};
    EXPECT_EQ(written(args), "B\nX\nY");
}

TEST_F(ExportRun, ACyclicBindFailsWithTheWalksText) {
    bind({{"a", std::nullopt, "ready"}, {"b", std::nullopt, "ready"}},
         {{"root", "a", "0|a:"}, {"a", "b", "0|a:"}, {"b", "a", "0|a:"}});
    // Neither node has a node file, yet the error is about the cycle, so the walk is finished
    // before the first file is read. It goes from a to b and back to a, the first node met twice.
    auto result = run({});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Bind \"b1\" is not a tree: node \"a\" is reached more than once");
}

// A chapter the bind names but that cannot be had ends the run with its text (logged too), and
// the previous export stays as it was: a manuscript without the chapter must not look whole.
TEST_F(ExportRun, EachUnusableNodeFailsTheRunAndKeepsThePreviousFile) {
    bind({{"good", "fine", "ready"}}, {{"root", "good", "0|a:"}});
    node_file("fine", nodes::root({nodes::para("良い")}));
    // Leaves a finished export behind, whose text every failing run below has to leave untouched.
    ASSERT_EQ(written({}), "良い");
    write_file(project() / "nodes" / "bad-utf8.json", "{\"content\": \"\xff\"}");
    write_file(project() / "nodes" / "bad-json.json", "{\"content\": ");
    write_file(project() / "nodes" / "no-content.json", R"({"id": "x"})");
    write_file(project() / "nodes" / "bad-node.json", R"({"content": {"type": "nothing"}})");
    // This file would be perfectly readable. If the id "../outside" were followed as a path, the
    // run would succeed and export "leak", so the case proves that the id itself is refused.
    write_file(project() / "outside.json", json::Value{{"content", nodes::para("leak").to_json_value()}}.dump());
    // A folder and a FIFO in a node file's place: unreadable for root too.
    fs::create_directories(project() / "nodes" / "folder.json");
    // Opening a FIFO for reading blocks until somebody writes to it, so without a check of the
    // file type the run would hang here instead of failing.
    ASSERT_EQ(::mkfifo((project() / "nodes" / "fifo.json").c_str(), 0600), 0);

    const std::string nodes_folder = (project() / "nodes").string();
    struct Case {
        std::string node, asset, error, level;
    };
    // A missing file is shown with its full path, the read errors with a path relative to the
    // project. A missing file and a missing content field are logged as warnings, the others as
    // errors, but all of them end the run.
    const Case cases[] = {
        {"missing", "gone", "Node file does not exist (asset_id: gone): \"" + nodes_folder + "/gone.json\"", "WRN"},
        {"badutf8", "bad-utf8",
         "Failed to read node file for badutf8: Cannot read \"nodes/bad-utf8.json\": stream did not contain valid "
         "UTF-8",
         "ERR"},
        {"folder", "folder",
         "Failed to read node file for folder: Cannot read \"nodes/folder.json\": Is a directory (os error 21)", "ERR"},
        {"fifo", "fifo", "Failed to read node file for fifo: Cannot read \"nodes/fifo.json\": not a regular file",
         "ERR"},
        {"badjson", "bad-json", "Failed to parse JSON for node badjson: EOF while parsing a value at line 1 column 12",
         "ERR"},
        {"nocontent", "no-content", "Node JSON has no 'content' field: nocontent", "WRN"},
        {"badnode", "bad-node",
         "Failed to deserialize VrtIrNode for node badnode: unknown variant `nothing`, expected one of `root`, ",
         "ERR"},
        {"escape", "../outside",
         "Invalid asset id for node escape: invalid asset id `../outside`: it must not contain \"/\" or \"\\\"", "ERR"},
    };
    for (const auto& c : cases) {
        // The usable node has the lower rank, so the run has already read one good chapter when it
        // meets the bad one.
        bind({{"good", "fine", "ready"}, {c.node, c.asset, "ready"}},
             {{"root", "good", "0|a:"}, {"root", c.node, "0|b:"}});
        // A capture for each round, so that the count below sees the lines of this run alone.
        CapturedLog log;
        auto result = run({});
        const auto lines = without_time(log.lines());
        ASSERT_FALSE(result) << c.node;
        // Just the beginning is compared, because the message for an unknown variant goes on to
        // list all the accepted ones.
        EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
        ASSERT_EQ(lines.size(), 1u) << c.node;
        // The logged text is the returned error word for word, and it is the only line, so a
        // failure is neither logged twice nor followed by a success message.
        EXPECT_EQ(lines[0], "[CORE] [" + c.level + "126] run_export_internal: " + result.error());
        EXPECT_EQ(read_file(project() / "exports" / "export.txt"), "良い") << c.node;
    }
}

// A picture, a video or a document has no node file by design: it is passed over with its log
// line. A text whose node file is missing, typed or imported, still ends the run.
TEST_F(ExportRun, PassesOverANodeWhoseRecordIsNoText) {
    const std::string nodes_folder = (project() / "nodes").string();
    // Starts from an image record and changes the type, since the type is what decides here
    // whether a missing node file is tolerated.
    auto record = [&](const std::string& id, const std::string& type) {
        auto asset = test_support::image_record(id, "https://example.com/" + id, "web");
        asset.asset_type = type;
        write_file(project() / "AssetMetadata" / (id + ".json"), asset.to_json());
    };
    record("picture", "image");
    record("film", "video");
    record("paper", "pdf");
    record("lost", "text");
    bind({{"p", "picture", "ready"}, {"t", "fine", "ready"}, {"v", "film", "ready"}, {"d", "paper", "ready"}},
         {{"root", "p", "0|a:"}, {"root", "t", "0|b:"}, {"root", "v", "0|c:"}, {"root", "d", "0|d:"}});
    node_file("fine", nodes::root({nodes::para("本文")}));
    {
        // Put in a block of its own so that the capture ends before the failing runs begin.
        CapturedLog log;
        EXPECT_EQ(written({}), "本文");
        std::vector<std::string> expected;
        // The lines come in rank order, and the text node between the first two adds none. They
        // are the same warnings that accompany a failed run, but here the run carries on.
        for (const char* id : {"picture", "film", "paper"})
            expected.push_back(
                fmt::format("[CORE] [WRN126] run_export_internal: Node file does not exist "
                            "(asset_id: {0}): \"{1}/{0}.json\"",
                            id, nodes_folder));
        // Two characters of three bytes each in UTF-8; no line feed is added at the end.
        expected.push_back("[CORE] [INF113] run_export_internal: Export successful. File size: 6 bytes");
        EXPECT_EQ(without_time(log.lines()), expected);
    }

    // A chapter the writer typed ("text") and one an import made ("cjk").
    record("chapter", "cjk");
    // The good chapter gets new text, so the check at the end can tell an old export that was kept
    // from one that was written again.
    write_file(project() / "nodes" / "fine.json", json::Value{{"content", nodes::para("改稿").to_json_value()}}.dump());
    // Both have a record but no node file. A record type other than the three above does not
    // excuse the missing file, whether it says "text" or "cjk".
    for (const char* lost : {"lost", "chapter"}) {
        bind({{"t", "fine", "ready"}, {"l", lost, "ready"}}, {{"root", "t", "0|a:"}, {"root", "l", "0|b:"}});
        CapturedLog log;
        auto result = run({});
        ASSERT_FALSE(result) << lost;
        EXPECT_EQ(result.error(),
                  fmt::format("Node file does not exist (asset_id: {0}): \"{1}/{0}.json\"", lost, nodes_folder));
        EXPECT_EQ(read_file(project() / "exports" / "export.txt"), "本文");
    }
}

// The node files are read before the format is looked at.
TEST_F(ExportRun, AnUnknownFormatIsFoundOnlyAfterTheNodesWereRead) {
    bind({{"missing", "gone", "ready"}}, {{"root", "missing", "0|a:"}});
    Args args;
    // Format names are case-sensitive, so this one is unknown. Two things are now wrong, and the
    // error has to be the one about the node.
    args.format = "TXT";
    auto result = run(args);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Node file does not exist (asset_id: gone)")) << result.error();
    // Puts a bind with a readable node in place of the broken one, which lets the run get as far
    // as the format.
    single(nodes::root({nodes::para("本文")}));
    result = run(args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Unsupported format for export: TXT");
}

TEST_F(ExportRun, FailuresAnswerTheirTextsAndWriteNothing) {
    // The emoji has no Shift_JIS form. It matters for just one case, since the others leave the
    // encoding unset.
    single(nodes::root({nodes::para("本文🙂")}));
    write_file(project() / "binds" / "unreadable.json", "\xff");
    write_file(project() / "binds" / "broken.json", "{\"id\": 1}");
    struct Case {
        std::string what;
        Args args;
        std::string error;
    };
    // Each set of arguments differs from the working defaults in a single point, apart from the
    // local target that a local_path needs, so the expected error can have only one cause.
    Args missing_bind, bad_read, bad_parse, upper_format, no_local, empty_local, relative_local, dot_local, sjis,
        bad_name, dots, slash_bind, absent_folder, bad_default;
    missing_bind.bind_id = "nope";
    bad_read.bind_id = "unreadable";
    bad_parse.bind_id = "broken";
    upper_format.format = "TXT";
    no_local.target = "local";
    empty_local.target = "local";
    empty_local.local_path = "";
    relative_local.target = "local";
    relative_local.local_path = "out";
    dot_local.target = "local";
    dot_local.local_path = ".";
    sjis.encoding = "Shift_JIS";
    bad_name.file_name = "../escape";
    dots.file_name = "..";
    // No file_name is set here, so the default name is used, and it has to pass the same check as
    // a name typed by the user.
    bad_default.default_name = "/etc/x";
    slash_bind.bind_id = "../b1";
    absent_folder.target = "local";
    // A local folder is not created by the export; a missing one is reported by the write itself.
    // The exports folder of the project is different, the run makes that one.
    absent_folder.local_path = (dir_ / "no-such-folder").string();
    // An empty local_path counts as not given, while a relative one is a separate error. Names and
    // ids are refused for a slash or for being ".." before they become part of a path, so none of
    // them can lead out of its folder.
    const Case cases[] = {
        {"bind", missing_bind, "Bind file not found: nope"},
        {"read", bad_read,
         "Failed to read bind file: Cannot read \"binds/" + bad_read.bind_id +
             ".json\": stream did not contain valid UTF-8"},
        {"parse", bad_parse,
         "Failed to parse bind JSON: invalid type: integer `1`, expected a string at line 1 column 8"},
        {"format", upper_format, "Unsupported format for export: TXT"},
        {"local", no_local, "Local path is not specified for target 'local'"},
        {"empty local", empty_local, "Local path is not specified for target 'local'"},
        {"relative local", relative_local, "invalid local_path \"out\": it must be an absolute path"},
        {"dot local", dot_local, "invalid local_path \".\": it must be an absolute path"},
        {"encoding", sjis, "Encoding error: Shift_JIS encode failed"},
        {"name", bad_name, "invalid export file name `../escape`: it must not contain \"/\" or \"\\\""},
        {"dots", dots, "invalid export file name `..`: \".\" and \"..\" are not names"},
        {"default", bad_default, "invalid export file name `/etc/x`: it must not contain \"/\" or \"\\\""},
        {"bind id", slash_bind, "invalid bind id `../b1`: it must not contain \"/\" or \"\\\""},
        {"write", absent_folder,
         "Failed to write output file: Cannot write \"" + (dir_ / "no-such-folder" / "export.txt").string() +
             "\": No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        CapturedLog log;
        auto result = run(c.args);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), c.error) << c.what;
    }
    // One check after the loop is enough: a file left by any of the cases with the exports target
    // would still be there.
    EXPECT_FALSE(fs::exists(project() / "exports" / "export.txt"));

    auto result = run_in((dir_ / "absent").string(), {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Project directory does not exist: " + (dir_ / "absent").string());
}

TEST_F(ExportRun, UnmappableShiftJisCharacterIsLogged) {
    single(nodes::root({nodes::para("🙂")}));
    Args args;
    args.encoding = "shift_jis";
    CapturedLog log;
    EXPECT_FALSE(run(args));
    // The log has its own wording, which differs from the error that is returned for the same
    // failure, and the comparison of the whole vector also shows that no other line was written.
    EXPECT_EQ(without_time(log.lines()),
              (std::vector<std::string>{"[CORE] [ERR126] run_export_internal: Shift_JIS encoding failed"}));
}

TEST_F(ExportRun, ExportsFolderThatCannotBeMadeFailsTheRun) {
    single(nodes::root({nodes::para("本文")}));
    // A plain file takes the place of the folder, so creating the directory fails whatever rights
    // the test runs with.
    write_file(project() / "exports", "a file where the folder should be");
    auto result = run({});
    ASSERT_FALSE(result);
    // rfind with position 0 tests for a prefix; what follows is the text of the system error.
    EXPECT_EQ(result.error().rfind("Failed to create exports directory: ", 0), 0u) << result.error();
}

TEST_F(ExportRun, EncodesShiftJisOnlyForThatNameInAnyCase) {
    single(nodes::root({nodes::para("吾輩は猫である")}));
    const std::string text = "吾輩は猫である";
    struct Case {
        std::optional<std::string> encoding;
        bool shift_jis;
    };
    // Only the spelling with an underscore is recognised, in upper or lower case. "Shift-JIS" and
    // "sjis" are not errors: they silently give UTF-8, like a missing encoding.
    const Case cases[] = {{std::nullopt, false}, {"utf-8", false},     {"shift_jis", true},
                          {"SHIFT_JIS", true},   {"Shift-JIS", false}, {"sjis", false}};
    for (const auto& c : cases) {
        Args args;
        args.encoding = c.encoding;
        const auto bytes = written(args);
        if (c.shift_jis) {
            // Both checks are needed: the first shows that the bytes are not simply UTF-8, the
            // second that they decode to the same text.
            EXPECT_NE(bytes, text) << c.encoding.value_or("absent");
            EXPECT_EQ(text::encoding::decode_shift_jis(bytes), text) << *c.encoding;
        } else {
            EXPECT_EQ(bytes, text) << c.encoding.value_or("absent");
        }
    }
}

TEST_F(ExportRun, NamesTheFileAndPlacesItByTarget) {
    single(nodes::root({nodes::para(nodes::Nodes{nodes::ruby("猫", "ねこ")})}));
    Args args;
    // This format shares the extension .txt with plain text, and without a ruby_style the reading
    // is written in the Aozora notation.
    args.format = "aozora";
    args.file_name = "第一稿";
    auto path = run(args);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, (project() / "exports" / "第一稿.txt").string());
    EXPECT_EQ(read_file(*path), "｜猫《ねこ》");

    args.ruby_style = "html";
    // An empty file name counts as none, so the default name is used, here with the extension of
    // the format added.
    args.file_name = "";
    args.default_name = "plan name";
    args.format = "rtf";
    args.target = "local";
    args.local_path = (dir_ / "out").string();
    // The folder has to exist before the run, because a local target is not created for the user.
    fs::create_directories(dir_ / "out");
    path = run(args);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, (dir_ / "out" / "plan name.rtf").string());
    // The chosen style also applies inside RTF, where its tags are ordinary text: they contain no
    // character that RTF escapes.
    EXPECT_NE(read_file(*path).find("<ruby>"), std::string::npos);
}

// An export asks the gate before it replaces a file: what the project keeps, inside it or out,
// is refused naming what keeps it, and stays.
TEST_F(ExportRun, AReplacementTheProjectKeepsIsRefusedNamingIt) {
    single(nodes::root({nodes::para("本文")}));
    const std::string notes_id = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a51",
                      outside_id = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a52";
    // Writes a record that claims a payload file. With "relative" the path counts from the project
    // folder, with "absolute" it is a full path outside of it.
    auto record = [&](const std::string& id, const fs::path& payload, const std::string& source) {
        auto text = test_support::image_record(id, payload.string(), source);
        text.asset_type = "text";
        write_file(project() / "AssetMetadata" / (id + ".json"), text.to_json());
    };
    record(notes_id, "resources/notes.txt", "relative");
    write_file(project() / "resources" / "notes.txt", "the writer's notes");
    record(outside_id, dir_ / "out" / "kept.txt", "absolute");
    write_file(dir_ / "out" / "kept.txt", "kept outside");
    struct Case {
        fs::path folder;
        std::string name, shown, why;
    };
    // The first two files are kept because a record names them, the third because of the folder it
    // would land in: binds/b1.txt is refused although no such file exists. Paths inside the
    // project are shown relative to it, the one outside in full.
    const std::vector<Case> cases = {
        {project() / "resources", "notes", "resources/notes.txt", "AssetMetadata/" + notes_id + ".json names it"},
        {dir_ / "out", "kept", (dir_ / "out" / "kept.txt").string(), "AssetMetadata/" + outside_id + ".json names it"},
        {project() / "binds", "b1", "binds/b1.txt", "it is one of the project's own files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // The run adds the extension itself, so the name in the arguments goes without it.
        const fs::path target = c.folder / (c.name + ".txt");
        // Remembered before the run, since the refusal must neither remove a file that was there
        // nor create one that was not.
        const bool existed = fs::exists(target);
        const std::string before = existed ? read_file(target) : "";
        Args args;
        args.target = "local";
        args.local_path = c.folder.string();
        args.file_name = c.name;
        auto refused = run(args);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "Failed to write output file: Refusing to replace \"" + c.shown + "\": " + c.why);
        EXPECT_EQ(fs::exists(target), existed);
        if (existed) {
            EXPECT_EQ(read_file(target), before);
        }
    }
}

TEST_F(ExportRun, NothingIncludedGivesAnEmptyDocument) {
    single(nodes::root({nodes::para("本文")}));
    Args args;
    // An empty set of states is taken literally at this level and selects nothing; it is not
    // replaced by the defaults as an empty list in a plan is.
    args.states = {};
    EXPECT_EQ(written(args), "");
    args.format = "rtf";
    // Even without any content an RTF file needs its header and closing brace, so unlike plain
    // text it is not empty.
    const auto rtf = written(args);
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    EXPECT_EQ(rtf.back(), '}');
}

TEST_F(ExportRun, AFailedWriteKeepsThePreviousFile) {
    single(nodes::root({nodes::para("一")}));
    EXPECT_EQ(written({}), "一");
    // Same bind and node ids as before, so the next run would replace the file that the first one
    // wrote.
    single(nodes::root({nodes::para("二")}));
    {
        // Makes the write step fail with ENOSPC for as long as the object lives. The block ends
        // its life before the last run, which has to succeed again.
        util::WriteFaultScope fault(util::WriteStep::write, ENOSPC);
        auto result = run({});
        ASSERT_FALSE(result);
        EXPECT_EQ(
            result.error(),
            "Failed to write output file: Cannot write \"exports/export.txt\": No space left on device (os error 28)");
    }
    // The old text must be complete, not emptied or cut short, so the target can't be opened for
    // writing directly; the new bytes have to replace it only once they are written.
    EXPECT_EQ(read_file(project() / "exports" / "export.txt"), "一");
    // Shows that the failed attempt left nothing behind that would block the next export.
    EXPECT_EQ(written({}), "二");
}

}  // namespace
