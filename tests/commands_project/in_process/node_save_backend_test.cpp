// The parts of saving and of the sample project that a script cannot see: the trees'
// blackboard, the log and a sample builder whose writes fail.
#include <gtest/gtest.h>

#include <cerrno>

#include "app_fsm/export_triggers.hpp"
#include "app_fsm/manager.hpp"
#include "background/extension_runner.hpp"
#include "behavior_tree/core/context.hpp"
#include "commands_project/project_commands_support.hpp"
#include "importer/import_file.hpp"
#include "support/app_backend.hpp"
#include "support/eventually.hpp"
#include "support/process_log.hpp"
#include "support/temp_dir.hpp"
#include "util/atomic_write.hpp"
#include "util/uuid.hpp"

namespace {

namespace fs = std::filesystem;
using namespace project_commands_test;
using test_support::eventually;

// Blackboard keys that a save writes. Both are unset until the first save; afterwards the first is
// back at false whether the save succeeded or failed, and the second holds the answer of the last
// successful save.
constexpr const char* IN_PROGRESS = "project_io.save.in_progress";
constexpr const char* LAST_WAS_UPDATED = "project_io.save.last_was_updated";

// Gives each test its own backend, temporary folder and project. A test calls open_for_writing
// first and wraps it in ASSERT_NO_FATAL_FAILURE, because a failed ASSERT inside a helper returns
// only from that helper and the test would otherwise run on with a project that is not open.
class NodeSaveBackend : public ::testing::Test {
protected:
    shell::headless::Reply call(const std::string& name, json::Value args = json::Value::object()) {
        return backend_.app->call(name, std::move(args), std::chrono::seconds(30));
    }
    void send(const std::string& fsm, const std::string& event) {
        ASSERT_TRUE(call("send_fsm_event", {{"fsmId", fsm}, {"event", event}}).ok);
    }
    // Asked through eventually and not by a single read, so the check does not depend on the
    // machine having changed state by the time the event's reply arrives.
    bool project_io_is(const std::string& state) {
        auto& manager = backend_.app->state<app_fsm::FsmManager>();
        return eventually([&] { return manager.get_state("project_io") == state; });
    }
    // Brings the project to Opened, the state the tests save in. The files go to disk before
    // cmd_open_project, and each project_io state is confirmed before the next event is sent, so
    // an event cannot arrive while the machine is still in an earlier state.
    void open_for_writing() {
        write_project(project_);
        // One plan runs on each save that writes and one on closing. Their names and format give
        // the output files the tests look for: saved.txt and closed.txt in exports.
        test_support::write_file(project_ / "config" / "convert.json",
                                 R"({"cards":[{"id":"p","name":"saved","format":"txt","target":"exports",)"
                                 R"("trigger":"on_save","targetBindId":"main","options":{}},)"
                                 R"({"id":"x","name":"closed","format":"txt","target":"exports",)"
                                 R"("trigger":"on_exit","targetBindId":"main","options":{}}]})");
        ASSERT_TRUE(call("cmd_open_project", {{"path", project_.string()}}).ok);
        // The app machine has to be walked through its start-up in this order; project_io is then
        // expected at Closed, from where LOAD_START is accepted.
        for (const char* event :
             {"LANGUAGE_SELECTED", "SKIN_SELECTED", "LEGAL_ACCEPTED", "INIT_SUCCESS", "UPDATER_DONE", "RESTORE_DONE"})
            send("app", event);
        ASSERT_TRUE(project_io_is("Closed"));
        send("project_io", "LOAD_START");
        ASSERT_TRUE(project_io_is("Loading"));
        send("project_io", "LOAD_SUCCESS");
        ASSERT_TRUE(project_io_is("Opened"));
    }
    // Whether the automatic export wrote its file (removed for the next one).
    bool exported(const char* file = "saved.txt") {
        // Waiting for the runs first makes a missing file mean that no export ran, not that one is
        // still under way.
        EXPECT_TRUE(backend_.app->state<app_fsm::ExportTriggers>().wait_for_runs(std::chrono::seconds(30)));
        // fs::remove returns false for a file that does not exist, so one call both answers the
        // question and clears the file for the next check.
        return fs::remove(project_ / "exports" / file);
    }
    // An empty optional means the key was never set, which the tests tell apart from a key set to
    // false.
    std::optional<json::Value> key(const char* name) {
        return backend_.app->state<background::ExtensionRunner>().blackboard()->get(name);
    }
    // Saves to the fixed node ch1, passing the document as JSON text and not as a nested value.
    // The reply's value is true when the file was written, false when it already held the same
    // content, and the error text when the save failed.
    shell::headless::Reply save(const std::string& content) {
        return call("cmd_save_node_content", {{"relPath", "nodes/ch1.json"}, {"content", content}});
    }

    // Members are built in this order: the log mark is taken before the backend starts, and
    // project_ is computed from dir_, so it has to stay below it.
    test_support::LogMark log_;
    test_support::Backend backend_;
    test_support::TempDir dir_;
    fs::path project_ = dir_ / "novel";
};

TEST_F(NodeSaveBackend, BlackboardKeysAndExportsFollowTheSaves) {
    ASSERT_NO_FATAL_FAILURE(open_for_writing());
    // Kept in one string because the ids are new on every call: the second save has to send
    // exactly the same text to count as unchanged.
    const std::string document = ruby_document(util::new_uuid_v7_text(), util::new_uuid_v7_text()).dump();
    EXPECT_FALSE(key(IN_PROGRESS));
    EXPECT_FALSE(key(LAST_WAS_UPDATED));

    EXPECT_EQ(save(document).value, true);
    EXPECT_EQ(key(IN_PROGRESS), json::Value(false));
    EXPECT_EQ(key(LAST_WAS_UPDATED), json::Value(true));
    EXPECT_TRUE(exported());
    EXPECT_EQ(save(document).value, false);
    EXPECT_EQ(key(LAST_WAS_UPDATED), json::Value(false));
    EXPECT_FALSE(exported()) << "an unchanged file starts no export";
    // Half of the text is cut-off JSON, so this save fails. The in-progress key must still return
    // to false, or whoever reads it would see a save that never ends.
    EXPECT_EQ(save(document.substr(0, document.size() / 2)).ok, false);
    EXPECT_EQ(key(IN_PROGRESS), json::Value(false));
    EXPECT_EQ(key(LAST_WAS_UPDATED), json::Value(false)) << "a failed save leaves the last answer";

    // Nothing has closed the project yet, so the on_exit plan must not have run during the saves
    // above.
    EXPECT_FALSE(exported("closed.txt"));
    send("project_io", "EXIT_START");
    ASSERT_TRUE(project_io_is("Closing"));
    // The machine reports Closing before its change handling has started the run.
    EXPECT_TRUE(eventually([&] { return fs::exists(project_ / "exports" / "closed.txt"); }))
        << "entering Closing runs the on_exit plans";
    // Saving still works in Closing. Fresh ids make the document differ from the stored one, hence
    // true and not false.
    EXPECT_EQ(save(ruby_document(util::new_uuid_v7_text(), util::new_uuid_v7_text()).dump()).value, true);
    EXPECT_EQ(key(LAST_WAS_UPDATED), json::Value(true));
    send("project_io", "EXIT_DONE");
    ASSERT_TRUE(project_io_is("Closed"));
    // A marker value that no save writes: if it survives, the save refused in Closed stopped
    // before it touched the in-progress key. Checking for false could not show this, since a
    // finished save leaves false too.
    backend_.app->state<background::ExtensionRunner>().blackboard()->set(IN_PROGRESS, json::Value("untouched"));
    auto refused = save(document);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(key(IN_PROGRESS), json::Value("untouched"));
}

// The editor's document is a message like any other: a key given twice is refused, not
// silently resolved, and nothing is written.
TEST_F(NodeSaveBackend, AContentWithARepeatedKeyIsRefused) {
    ASSERT_NO_FATAL_FAILURE(open_for_writing());
    // The column is that of the repeated key's closing quote: the first 27 characters reach the
    // comma after the empty array, and the second "type" with its quotes fills columns 28 to 33.
    auto refused = save(R"({"type":"doc","content":[],"type":"doc"})");
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "duplicate field `type` at line 1 column 33");
    EXPECT_FALSE(fs::exists(project_ / "nodes" / "ch1.json"));
}

// A value that is no editor document never reaches the node file: before the fix a null
// content emptied the node and answered success.
TEST_F(NodeSaveBackend, AContentThatIsNoDocumentLeavesTheNodeAsItWas) {
    ASSERT_NO_FATAL_FAILURE(open_for_writing());
    ASSERT_EQ(save(ruby_document(util::new_uuid_v7_text(), util::new_uuid_v7_text()).dump()).value, true);
    // Also removes the file of this first export, so the last check of the test can only find one
    // started by a refused save.
    EXPECT_TRUE(exported());
    const std::string stored = test_support::read_file(project_ / "nodes" / "ch1.json");
    // The error tells what arrived: null by name, even with blanks around it, an object by its own
    // type, and a string or an array with nothing after "type=" because it has no such field.
    const struct {
        const char* content;
        const char* error;
    } cases[] = {
        {"null", "Expected Tiptap doc (or V-IR root), got null"},
        {" null ", "Expected Tiptap doc (or V-IR root), got null"},
        {R"("text")", "Expected Tiptap doc (or V-IR root), got type="},
        {"[]", "Expected Tiptap doc (or V-IR root), got type="},
        {R"({"type":"paragraph"})", "Expected Tiptap doc (or V-IR root), got type=paragraph"},
    };
    for (const auto& c : cases) {
        auto refused = save(c.content);
        EXPECT_FALSE(refused.ok) << c.content;
        EXPECT_EQ(refused.value, c.error) << c.content;
    }
    EXPECT_EQ(test_support::read_file(project_ / "nodes" / "ch1.json"), stored);
    EXPECT_FALSE(exported());
}

// What the editor loads and saves back unchanged writes nothing and starts no export, also with
// nested marks and a box.
TEST_F(NodeSaveBackend, ALoadedDocumentSavedUnchangedWritesNothing) {
    ASSERT_NO_FATAL_FAILURE(open_for_writing());
    const std::string document =
        R"({"type":"doc","content":[{"type":"paragraph","content":[)"
        R"({"type":"text","text":"猫","marks":[{"type":"bold"},{"type":"italic"},{"type":"underline"}]},)"
        R"({"type":"text","text":"枠","marks":[{"type":"italic"},{"type":"box"}]}]}]})";
    ASSERT_EQ(save(document).value, true);
    EXPECT_TRUE(exported());
    // The second round loads again after a save that wrote nothing, so the node has to stay stable
    // over repeated cycles and not just once.
    for (int cycle = 0; cycle < 2; ++cycle) {
        const std::string stored = test_support::read_file(project_ / "nodes" / "ch1.json");
        auto loaded = call("cmd_load_node_content", {{"relPath", "nodes/ch1.json"}});
        ASSERT_TRUE(loaded.ok) << loaded.value.dump();
        EXPECT_EQ(save(loaded.value.dump()).value, false) << cycle;
        EXPECT_EQ(test_support::read_file(project_ / "nodes" / "ch1.json"), stored);
        EXPECT_FALSE(exported()) << cycle;
    }
}

// A stored node holding what the editor cannot show comes back from a load whole: saving what was
// loaded writes nothing, whichever of those values it holds.
TEST_F(NodeSaveBackend, AStoredNodeLoadedAndSavedBackIsNotRewritten) {
    ASSERT_NO_FATAL_FAILURE(open_for_writing());
    // The plain text node that the font_size and color cases wrap. Their levels 0, 5 and -7 and
    // the empty color must come through the editor's form and back without being dropped or
    // adjusted.
    const std::string text = R"({"type":"text","data":"字"})";
    const std::string cases[] = {
        R"({"type":"image","data":{"src":"img-1","alt":"alt text"}})",
        R"({"type":"paragraph","data":[{"type":"image","data":{"src":"img-2","alt":"挿絵"}}]})",
        R"({"type":"paragraph","data":[{"type":"font_size","data":{"level":0,"content":)" + text + "}}]}",
        R"({"type":"paragraph","data":[{"type":"font_size","data":{"level":5,"content":)" + text + "}}]}",
        R"({"type":"paragraph","data":[{"type":"font_size","data":{"level":-7,"content":)" + text + "}}]}",
        R"({"type":"paragraph","data":[{"type":"color","data":{"color":"","content":)" + text + "}}]}",
        R"({"type":"video","data":{"src":"vid-1","provider":"YouTube"}})",
        R"({"type":"paragraph","data":[{"type":"ruby","data":{"base":[{"type":"text","data":"漢"},)"
        R"({"type":"text","data":"字"}],"text":"かんじ"}}]})",
    };
    for (const auto& node : cases) {
        // The node is saved in the stored form, as a root, and not as an editor document. The new
        // id makes each case differ from the file the previous case left, so the first save has to
        // answer true.
        const std::string stored_node = R"({"type":"root","data":[{"attributes":{"id":")" + util::new_uuid_v7_text() +
                                        R"(","extra":{}},"node":)" + node + "}]}";
        ASSERT_EQ(save(stored_node).value, true) << node;
        const std::string stored = test_support::read_file(project_ / "nodes" / "ch1.json");
        auto loaded = call("cmd_load_node_content", {{"relPath", "nodes/ch1.json"}});
        ASSERT_TRUE(loaded.ok) << loaded.value.dump();
        // Loading gives the editor's form, so false here shows that converting it back yields the
        // stored content again.
        EXPECT_EQ(save(loaded.value.dump()).value, false) << node << "\n" << loaded.value.dump();
        EXPECT_EQ(test_support::read_file(project_ / "nodes" / "ch1.json"), stored) << node;
    }
}

// The editor shows a gaiji in a ruby's base as the character its code names, and saving what it
// loaded leaves the imported node file, with the gaiji's notation, as it was.
TEST_F(NodeSaveBackend, ARubyOverAGaijiShowsItsCharacterAndSavesBackUnchanged) {
    ASSERT_NO_FATAL_FAILURE(open_for_writing());
    // The bar opens the ruby's base and the double angle brackets hold its reading, so the base is
    // three characters: 漢, the gaiji described in the brackets, and 字.
    test_support::write_file(dir_ / "kanji.txt", "｜漢※［＃「口＋世」、第3水準1-15-8］字《かんじ》\n");
    auto imported = importer::import_file(project_.string(), (dir_ / "kanji.txt").string(), false, std::nullopt);
    ASSERT_TRUE(imported) << imported.error();
    auto bind = json::Value::parse(test_support::read_file(project_ / "binds" / (imported->bind_id + ".json")));
    // The importer chooses the node's id, so the path is read from the bind it wrote. For the same
    // reason the save below calls the command directly: the save helper writes only to ch1.
    const std::string rel_path = "nodes/" + bind["primary_asset_ids"][0].get<std::string>() + ".json";
    const std::string stored = test_support::read_file(project_ / rel_path);

    auto loaded = call("cmd_load_node_content", {{"relPath", rel_path}});
    ASSERT_TRUE(loaded.ok) << loaded.value.dump();
    EXPECT_EQ(loaded.value["content"][0]["content"][0]["text"], "漢啞字") << loaded.value.dump();
    auto saved = call("cmd_save_node_content", {{"relPath", rel_path}, {"content", loaded.value.dump()}});
    EXPECT_EQ(saved.value, false) << saved.value.dump();
    EXPECT_EQ(test_support::read_file(project_ / rel_path), stored);
}

TEST_F(NodeSaveBackend, EachFailedStepIsLoggedWithItsCode) {
    ASSERT_NO_FATAL_FAILURE(open_for_writing());
    // Three inputs that fail at different steps: cut-off JSON fails to parse, a valid array parses
    // but is no document, and the stored node, written straight to disk, fails when it is loaded.
    auto not_json = save("{\"type\":");
    ASSERT_FALSE(not_json.ok);
    auto not_a_document = save("[1, 2]");
    ASSERT_FALSE(not_a_document.ok);
    test_support::write_file(project_ / "nodes" / "broken.json", R"({"id":"broken","content":{"type":"nothing"}})");
    auto broken = call("cmd_load_node_content", {{"relPath", "nodes/broken.json"}});
    ASSERT_FALSE(broken.ok);
    // The log is polled for the message of the last failure before it is copied, because lines may
    // reach it later than the replies. The checks below then all read the same copy.
    ASSERT_TRUE(eventually([&] { return log_.text().find("V-IR parse failed for node broken") != std::string::npos; }));
    const std::string log = log_.text();
    // The logged line must end in the same text the reply carried, so the caller's message can be
    // found in the log.
    EXPECT_NE(log.find("cmd_save_node_content: JSON parse failed for node ch1: " + not_json.value.get<std::string>()),
              std::string::npos);
    EXPECT_NE(log.find("cmd_save_node_content: Tiptap→V-IR conversion failed for node ch1: " +
                       not_a_document.value.get<std::string>()),
              std::string::npos);
    EXPECT_NE(log.find("cmd_load_node_content: V-IR parse failed for node broken: " + broken.value.get<std::string>()),
              std::string::npos);
    EXPECT_NE(log.find("433"), std::string::npos);
    EXPECT_NE(log.find("502"), std::string::npos);
}

TEST_F(NodeSaveBackend, AFailedSampleBuilderLeavesNoProjectOpen) {
    ASSERT_NO_FATAL_FAILURE(open_for_writing());
    // Makes only the creation of temporary files directly in an AssetMetadata folder fail with
    // EIO; nullopt lets every other write go on. The builder thus gets started and breaks midway.
    // The fault stays in force until the end of the test.
    util::WriteFaultScope fault([](util::WriteStep step, const fs::path& target) -> std::optional<int> {
        if (step == util::WriteStep::create_temp && target.parent_path().filename() == "AssetMetadata") return EIO;
        return std::nullopt;
    });
    auto failed = call("cmd_create_sampleproject", {{"path", (dir_ / "sample").string()}});
    ASSERT_FALSE(failed.ok);
    EXPECT_TRUE(failed.value.get<std::string>().starts_with("Failed to populate sample data: ")) << failed.value;
    // The project opened at the start is no longer active either: both commands answer that there
    // is none, each in its own words.
    EXPECT_EQ(call("cmd_probe_node_disk", {{"nodeId", "x"}}).value, "No active project path");
    EXPECT_EQ(call("cmd_load_node_content", {{"relPath", "nodes/x.json"}}).value, "No active project path set");
}

}  // namespace
