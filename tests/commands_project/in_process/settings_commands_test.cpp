// The settings, configuration-file, initial-node and active-bind commands on a real project.
#include <gtest/gtest.h>

#include <filesystem>

#include "app_fsm/active_state.hpp"
#include "commands_project/settings_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using project_settings_test::OpenProject;
using J = json::Value;

TEST(ConfigFiles, OnlyTheTwoAllowedNamesReachTheBroker) {
    OpenProject project;
    const std::string convert_plans = R"({"cards":[{"id":"plan"}]})";
    project.write("config/convert.json", convert_plans);
    // Near misses of an allowed name: other case, a trailing blank, a folder in front, an absolute
    // path and nothing at all. The name has to match exactly, without trimming or path handling.
    const char* refused[] = {
        "convert.json", "Todos.json", "todos.json ", "config/todos.json", "../todos.json", "/tmp/todos.json", ""};
    for (const char* name : refused) {
        const std::string expected = std::string("Config file not allowed: ") + name;
        EXPECT_EQ(project.error("cmd_load_config_file", {{"name", name}}), expected);
        EXPECT_EQ(project.error("cmd_save_config_file", {{"name", name}, {"data", J::object()}}), expected);
    }
    // A file that exists in the config folder is still out of reach under its own name, and the
    // refused saves left its content alone.
    EXPECT_EQ(project.project.read(project.path() / "config" / "convert.json"), convert_plans);
    EXPECT_FALSE(fs::exists(project.path() / "todos.json"));
    // A bad name with bad data: the argument error comes first.
    EXPECT_TRUE(project.error("cmd_save_config_file", {{"name", "x"}}).find("data") != std::string::npos);
}

TEST(ConfigFiles, DefaultsWithoutFilesAndRoundTrips) {
    OpenProject project;
    // A missing file is no error: each command answers its own default, and the results are
    // compared as text so that key order and number form count too.
    EXPECT_EQ(project.ok("cmd_load_config_file", {{"name", "todos.json"}}).dump(), R"({"items":[]})");
    EXPECT_EQ(project.ok("cmd_load_convert_settings").dump(), R"({"cards":[]})");
    EXPECT_EQ(project.ok("cmd_load_ui_state").dump(), "{}");

    // Chosen for what a round trip could lose: 1 beside 1.0, null, text beyond ASCII, and an
    // object whose keys are not in alphabetical order.
    const J values = J::parse(R"([1,1.0,null,"猫",{"b":2,"a":[]}])");
    EXPECT_TRUE(project.ok("cmd_save_config_file", {{"name", "schedule.json"}, {"data", values}}).is_null());
    EXPECT_EQ(project.ok("cmd_load_config_file", {{"name", "schedule.json"}}).dump(), values.dump());
    EXPECT_EQ(project.project.read(project.path() / "config" / "schedule.json"),
              "[\n  1,\n  1.0,\n  null,\n  \"猫\",\n  {\n    \"b\": 2,\n    \"a\": []\n  }\n]");
    // The content is not held to the shape of the default: a bare number is kept, and a saved null
    // comes back as null and not as the default.
    for (const J& data : {J(42), J(), J::parse(R"({"items":[{"done":false}]})")}) {
        ASSERT_TRUE(project.call("cmd_save_config_file", {{"name", "todos.json"}, {"data", data}}).ok);
        EXPECT_EQ(project.ok("cmd_load_config_file", {{"name", "todos.json"}}).dump(), data.dump());
    }
    ASSERT_TRUE(project.call("cmd_save_ui_state", {{"data", {{"sidebar", 1.0}}}}).ok);
    EXPECT_EQ(project.ok("cmd_load_ui_state").dump(), R"({"sidebar":1.0})");
    ASSERT_TRUE(project.call("cmd_save_convert_settings", {{"data", {{"cards", {1}}}}}).ok);
    EXPECT_EQ(project.ok("cmd_load_convert_settings").dump(), R"({"cards":[1]})");

    project.write("ui_state.json", "{\n  \"a\": ");
    EXPECT_EQ(project.error("cmd_load_ui_state"), "EOF while parsing a value at line 2 column 7 in \"ui_state.json\"");
}

TEST(ProjectMetadataQuery, AnswersTheSixKeysOfTheRecord) {
    OpenProject project;
    // The record's keys are out of order and one is extra: the answer has a fixed order and leaves
    // out the unknown key.
    project.write_settings(R"({"extra":true,"updated_at":"u","created_at":"c","name":"猫","version":"0.1.0",)"
                           R"("software":"s","id":"i"})");
    EXPECT_EQ(project.ok("cmd_load_project_metadata_query").dump(),
              R"({"id":"i","software":"s","version":"0.1.0","name":"猫","created_at":"c","updated_at":"u"})");
    project.write_settings(R"({"id":"i","software":"s","version":"0.1.0","created_at":"c","updated_at":"u"})");
    EXPECT_EQ(project.error("cmd_load_project_metadata_query"), "missing field `name`");
    fs::remove(project.path() / "project.json.zarn");
    EXPECT_EQ(project.error("cmd_load_project_metadata_query"),
              "Settings file \"" + (project.path() / "project.json.zarn").string() + "\" not found");
}

TEST(DeleteBindFile, RefusesIdsThatAreNoPlainFileName) {
    OpenProject project;
    const auto main_bind = project.write("binds/main.json", "{}");
    // This file lies one level above binds, just where the id "../main" would lead, so its
    // survival shows that the refusal came before any delete.
    project.write("main.json", "{}");
    for (const char* id : {"../main", "a/b", "..", ".", "", "a\\b"}) {
        EXPECT_TRUE(project.error("cmd_delete_bind_file", {{"bindId", id}}).starts_with("invalid bind id")) << id;
    }
    EXPECT_TRUE(fs::exists(project.path() / "main.json"));
    // Deleting a bind that does not exist succeeds with null, just like a real delete.
    EXPECT_TRUE(project.ok("cmd_delete_bind_file", {{"bindId", "missing"}}).is_null());
    EXPECT_TRUE(fs::exists(main_bind));
    EXPECT_TRUE(project.ok("cmd_delete_bind_file", {{"bindId", "main"}}).is_null());
    EXPECT_FALSE(fs::exists(main_bind));
}

// The edges are pasted in as raw JSON text. Nodes and primary assets stay empty, so the initial
// node can only come from the edges.
std::string bind(const std::string& id, const std::string& edges) {
    return R"({"id":")" + id + R"(","name":"B","nodes":{},"edges":)" + edges + R"(,"primary_asset_ids":[]})";
}

TEST(InitialNode, FirstTopLevelNodeOfTheFirstBindThatHasOne) {
    OpenProject project;
    fs::remove_all(project.path() / "binds");
    EXPECT_TRUE(project.ok("cmd_get_initial_node_id").is_null());
    // This bind does have a node under root, yet the answer stays null: the bind trush is passed
    // over.
    project.write("binds/trush.json", bind("trush", R"([{"parent":"root","child":"t1","rank":"0|a:"}])"));
    EXPECT_TRUE(project.ok("cmd_get_initial_node_id").is_null());

    project.write("binds/broken.json", "{");
    // Rank decides, not the order in the list: "0|h00001:" sorts before "0|h00002:", so first wins
    // over late. The node inner has the lowest rank of all but hangs below late, so it does not
    // count. The unreadable broken.json is skipped without an error.
    project.write("binds/main.json", bind("main", R"([{"parent":"root","child":"late","rank":"0|h00002:"},
        {"parent":"late","child":"inner","rank":"0|a:"},{"parent":"root","child":"first","rank":"0|h00001:"}])"));
    EXPECT_EQ(project.ok("cmd_get_initial_node_id"), J("first"));
}

TEST(ActiveBind, TheSelectionIsReplacedOrClearedAndOutlivesAClose) {
    OpenProject project;
    auto& state = project.backend.app->state<app_fsm::ActiveBindId>();
    // The lambda returns a copy of the selection. The dereference unwraps the result of with
    // itself and leaves an optional that is empty when no bind is selected.
    auto current = [&] { return *state.bind_id.with([](auto& id) { return id; }); };
    EXPECT_TRUE(project.ok("cmd_set_active_bind_id", {{"bindId", "b1"}}).is_null());
    EXPECT_EQ(current(), "b1");
    ASSERT_TRUE(project.call("cmd_set_active_bind_id", {{"bindId", "b2"}}).ok);
    EXPECT_EQ(current(), "b2");
    (void)project.call("cmd_close_project");
    EXPECT_EQ(current(), "b2");
    ASSERT_TRUE(project.call("cmd_set_active_bind_id", {{"bindId", nullptr}}).ok);
    EXPECT_EQ(current(), std::nullopt);
    // Selects a bind again, so the next call has something to clear: leaving the argument out must
    // act like an explicit null, while a number is refused.
    ASSERT_TRUE(project.call("cmd_set_active_bind_id", {{"bindId", "b3"}}).ok);
    ASSERT_TRUE(project.call("cmd_set_active_bind_id").ok);
    EXPECT_EQ(current(), std::nullopt);
    EXPECT_FALSE(project.call("cmd_set_active_bind_id", {{"bindId", 3}}).ok);
}

TEST(NoProjectOpen, BrokerCommandsAnswerTheBrokersTexts) {
    OpenProject project(false);
    // Every call carries complete arguments, so the closed project is the only thing left to
    // complain about.
    const std::pair<const char*, J> calls[] = {
        {"cmd_load_project_metadata_query", J::object()},
        {"cmd_delete_bind_file", {{"bindId", "b"}}},
        {"cmd_save_config_file", {{"name", "todos.json"}, {"data", J::array()}}},
        {"cmd_load_config_file", {{"name", "todos.json"}}},
        {"cmd_save_convert_settings", {{"data", J::object()}}},
        {"cmd_load_convert_settings", J::object()},
        {"cmd_save_ui_state", {{"data", J::object()}}},
        {"cmd_load_ui_state", J::object()},
        {"cmd_get_initial_node_id", J::object()},
        {"cmd_migrate_project", J::object()},
        {"calculate_node_pages", {{"relPath", "nodes/a.json"}, {"charsPerLine", 20}, {"linesPerPage", 20}}},
    };
    for (const auto& [command, args] : calls) EXPECT_EQ(project.error(command, args), "No active project path set");
    // The check and repair commands do not fail without a project; they answer a report with zero
    // counts.
    const std::string empty = R"({"total_files":0,"issues_found":0,"fixed_files":0,"results":[]})";
    EXPECT_EQ(project.ok("check_project_data").dump(), empty);
    EXPECT_EQ(project.ok("repair_project_data").dump(), empty);
    EXPECT_EQ(project.ok("check_node_data", {{"nodeId", "n"}, {"dryRun", true}}).dump(), empty);
    EXPECT_TRUE(project.ok("cmd_check_migration_needed").is_null());
    EXPECT_EQ(project.error("cmd_search_project", {{"query", "猫"}}), "No project is currently open");
    // A blank query gets the same text as a real one, so the missing project is reported ahead of
    // anything about the query.
    EXPECT_EQ(project.error("cmd_search_project", {{"query", "  "}}), "No project is currently open");
}

}  // namespace
