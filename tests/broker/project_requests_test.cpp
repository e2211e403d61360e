/*
 * Checks the depth-first walk over a bind and the requests that concern a project as a whole. The
 * walk is called directly on binds built in memory, while the fixture's tests send their requests
 * to a broker that runs in its own task over a project on disk. Each answer is awaited before the
 * next request is sent, so the steps of a test take effect in order. Several tests change the
 * project's files directly and then ask again, which ties the answers to what is on disk at that
 * moment.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "broker/broker.hpp"
#include "broker/project_requests.hpp"
#include "json/write.hpp"
#include "migration/versions.hpp"
#include "runtime/task.hpp"
#include "sitter/local_binder_sitter.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace broker;
using types::BindEdge;
using types::ProjectBind;
using types::VirtualNode;

namespace {

// A bind from (parent, child, rank) edges; `states` gives the nodes that have an entry in
// "nodes" and their export state ("" for none).
ProjectBind make_bind(std::vector<BindEdge> edges, std::vector<std::pair<std::string, std::string>> states) {
    ProjectBind bind;
    bind.id = "b";
    bind.name = "B";
    bind.edges = std::move(edges);
    for (auto& [id, state] : states) {
        // The entry's id equals its key in the map. An id that occurs in the edges but not in
        // `states` gets no entry at all, which differs from an entry whose export state is unset.
        VirtualNode node{id, {}, "primary", {}};
        if (!state.empty()) node.export_state = state;
        bind.nodes[id] = node;
    }
    return bind;
}

// A failed walk is reported but does not stop the test, because a function that returns a value
// cannot use ASSERT. The list returned then holds whatever was taken before the failure.
IdList walk(const ProjectBind& bind, std::set<std::string> include) {
    IdList out;
    auto walked = ZarnBroker::traverse(bind, "root", include, out);
    EXPECT_TRUE(walked) << walked.error();
    return out;
}

TEST(TraverseTest, TakesNodesInPreOrderByRankAndState) {
    struct Case {
        const char* name;
        ProjectBind bind;
        std::set<std::string> include;
        IdList expected;
    };
    // In the first case rank "a" is a prefix of "ab", so B comes before A, and B's child C is
    // taken before the walk moves on to A. In the byte case "\xC3" is 195 and "z" is 122, so "low"
    // comes first; compared as signed chars, 195 would be -61 and the order would turn round. The
    // outline and exclude cases differ in the children: W is still reached under an outline node,
    // but not under an exclude that is left out.
    const Case cases[] = {
        {"prefix rank first, child before next sibling",
         make_bind({{"root", "A", "ab"}, {"root", "B", "a"}, {"B", "C", "x"}},
                   {{"A", "wip"}, {"B", "wip"}, {"C", "wip"}}),
         {"wip"},
         {"B", "C", "A"}},
        {"equal ranks keep their stored order",
         make_bind({{"root", "Y", "m"}, {"root", "X", "m"}, {"root", "Z", "a"}},
                   {{"X", "wip"}, {"Y", "wip"}, {"Z", "wip"}}),
         {"wip"},
         {"Z", "Y", "X"}},
        {"ranks compare as unsigned bytes",
         make_bind({{"root", "high", "\xC3\xA9"}, {"root", "low", "z"}}, {{"high", "wip"}, {"low", "wip"}}),
         {"wip"},
         {"low", "high"}},
        {"exclude hides its whole subtree",
         make_bind({{"root", "E", "a"}, {"E", "W", "a"}, {"root", "K", "b"}},
                   {{"E", "exclude"}, {"W", "wip"}, {"K", "wip"}}),
         {"wip"},
         {"K"}},
        {"an included exclude is taken with its subtree",
         make_bind({{"root", "E", "a"}, {"E", "W", "a"}}, {{"E", "exclude"}, {"W", "wip"}}),
         {"wip", "exclude"},
         {"E", "W"}},
        {"a state not included is passed over but its children are walked",
         make_bind({{"root", "O", "a"}, {"O", "W", "a"}}, {{"O", "outline"}, {"W", "wip"}}),
         {"wip"},
         {"W"}},
        {"unknown and missing states count as wip",
         make_bind({{"root", "U", "a"}, {"root", "M", "b"}}, {{"U", "draft"}, {"M", ""}}),
         {"wip"},
         {"U", "M"}},
        {"a node without an entry drops its subtree",
         make_bind({{"root", "gone", "a"}, {"gone", "C", "a"}, {"root", "K", "b"}}, {{"C", "wip"}, {"K", "wip"}}),
         {"wip"},
         {"K"}},
        {"an empty include set takes nothing",
         make_bind({{"root", "A", "a"}, {"A", "B", "a"}}, {{"A", "wip"}, {"B", "ready"}}),
         {},
         {}},
    };
    for (const auto& c : cases) EXPECT_EQ(walk(c.bind, c.include), c.expected) << c.name;
}

TEST(TraverseTest, ACycleOrASharedChildIsAnErrorNotAnEndlessWalk) {
    const ProjectBind cycle =
        make_bind({{"root", "A", "a"}, {"A", "B", "a"}, {"B", "A", "a"}}, {{"A", "wip"}, {"B", "wip"}});
    const ProjectBind self = make_bind({{"root", "A", "a"}, {"A", "A", "a"}}, {{"A", "wip"}});
    // There is no cycle here: C simply has two parents, A and B. A check against the ancestors of
    // the current node would miss it, so the walk has to remember the nodes it has already
    // reached.
    const ProjectBind shared = make_bind({{"root", "A", "a"}, {"root", "B", "b"}, {"A", "C", "a"}, {"B", "C", "a"}},
                                         {{"A", "wip"}, {"B", "wip"}, {"C", "wip"}});
    for (const ProjectBind* bind : {&cycle, &self, &shared}) {
        IdList out;
        auto walked = ZarnBroker::traverse(*bind, "root", {"wip"}, out);
        ASSERT_FALSE(walked);
        EXPECT_NE(walked.error().find("is not a tree"), std::string::npos) << walked.error();
    }
    IdList out;
    // The message names the bind and the node met for the second time. The walk goes root, A, B
    // and then finds A again, so A is named and not B.
    auto walked = ZarnBroker::traverse(cycle, "root", {"wip"}, out);
    EXPECT_EQ(walked.error(), "Bind \"b\" is not a tree: node \"A\" is reached more than once");
    // A cycle no top-level edge leads into is never walked.
    const ProjectBind detached =
        make_bind({{"root", "K", "a"}, {"X", "Y", "a"}, {"Y", "X", "a"}}, {{"K", "wip"}, {"X", "wip"}, {"Y", "wip"}});
    EXPECT_EQ(walk(detached, {"wip"}), IdList{"K"});
}

// A walk that called itself for each level would need 200000 nested frames here, so this passes
// only while the walk keeps its pending nodes off the call stack.
TEST(TraverseTest, ADeepChainDoesNotExhaustTheStack) {
    std::vector<BindEdge> edges;
    std::vector<std::pair<std::string, std::string>> states;
    std::string parent = "root";
    // Each node becomes the parent of the next one, so the depth of the tree equals the number of
    // nodes.
    for (int i = 0; i < 200000; ++i) {
        const std::string id = "n" + std::to_string(i);
        edges.push_back({parent, id, "a"});
        states.emplace_back(id, "wip");
        parent = id;
    }
    EXPECT_EQ(walk(make_bind(std::move(edges), std::move(states)), {"wip"}).size(), 200000u);
}

using test_support::read_file;

// `edges` is the inside of the JSON array, with the objects already separated by commas, and
// nothing is escaped. "nodes" stays empty, so a test that finds a node in such a bind found it
// through an edge. The name is the id followed by " name", which the lookup test relies on.
std::string bind_json(const std::string& id, const std::string& edges) {
    return R"({"id":")" + id + R"(","name":")" + id + R"( name","nodes":{},"edges":[)" + edges +
           R"(],"primary_asset_ids":[]})";
}

// A broker over a project created in a temporary folder.
class WholeProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto [state, b] = ZarnBroker::start();
        state_ = std::move(state);
        // run() consumes the broker, so the task owns it and the lambda has to be mutable to move
        // it out again. From here on the test reaches the broker through state_ alone.
        task_ = runtime::spawn([b = std::move(b)]() mutable { std::move(b).run(); });
        query::CreateProject create;
        create.path = project_.string();
        create.name = "試作";
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // project that was not created.
        ASSERT_TRUE(send_and_await(state_, std::move(create)));
        // Only the binds a test writes itself.
        for (const auto& e : fs::directory_iterator(project_ / "binds")) fs::remove(e.path());
    }
    void TearDown() override {
        // Nothing else here tells the broker to finish, so the state is given up before the wait;
        // waiting first, with the state still held, could hang. The wait also comes before dir_ is
        // destroyed, so the task has ended by the time its folder is removed.
        state_ = BrokerState{};
        ASSERT_TRUE(task_.wait());
    }
    // The text is passed on as it stands, and saving succeeds even when it is not JSON, which is
    // how the tests plant a broken bind. A failed ASSERT leaves this helper but not the test that
    // called it.
    void put_bind(const std::string& id, const std::string& text) {
        ASSERT_TRUE(send_and_await(state_, query::SaveBind{{}, id, text}));
    }
    // The export test does not save a bind "main", so a request that passes the name check still
    // ends in an error. The local path lies outside the project but inside the temporary folder,
    // where leftovers can be looked for.
    query::RunExport export_request() {
        query::RunExport q;
        q.format = "txt";
        q.target = "local";
        q.target_bind_id = "main";
        q.include_export_states = {"wip"};
        q.export_name = "原稿";
        q.local_path = (root_ / "out").string();
        return q;
    }

    // The order of these members matters: root_ is built from dir_ and project_ from root_.
    // Destruction runs the other way, so the folder goes last.
    test_support::TempDir dir_{"ostrel-whole-project"};
    const fs::path root_ = dir_.path();
    const fs::path project_ = root_ / "p";
    BrokerState state_;
    runtime::JoinHandle<void> task_;
};

TEST_F(WholeProjectTest, FindBindAnswersTheFirstListedBindWithAnEdgeOfTheNode) {
    put_bind("one", bind_json("one", R"({"parent":"root","child":"N","rank":"a"})"));
    put_bind("two", bind_json("two", R"({"parent":"N","child":"M","rank":"a"})"));
    // This bind cannot be parsed. The lookups below still succeed, so a broken bind is passed over
    // and does not fail the request.
    put_bind("broken", "{\"id\":");
    put_bind(
        "listed",
        R"({"id":"listed","name":"L","nodes":{"Q":{"id":"Q","link_type":"primary"}},"edges":[],"primary_asset_ids":[]})");
    // N is the child in "one" and the parent in "two", so both match and the listing order
    // decides. The test reads that order from the broker instead of assuming one.
    const IdList order = send_and_await(state_, query::ListBinds{}).value();
    const std::string first =
        *std::ranges::find_if(order, [](const std::string& id) { return id == "one" || id == "two"; });

    auto found = send_and_await(state_, query::FindBindContainingNode{{}, "N"}).value();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->id, first);
    EXPECT_EQ(found->name, first + " name");
    // M occurs in "two" alone, so this answer does not depend on the listing order.
    auto as_parent = send_and_await(state_, query::FindBindContainingNode{{}, "M"}).value();
    ASSERT_TRUE(as_parent.has_value());
    EXPECT_EQ(as_parent->id, "two");
    // Listed in "nodes" but in no edge: not found.
    EXPECT_FALSE(send_and_await(state_, query::FindBindContainingNode{{}, "Q"}).value().has_value());
}

TEST_F(WholeProjectTest, InitialNodeComesFromTheFirstUsableBindOtherThanTheTrash) {
    put_bind("trush", bind_json("trush", R"({"parent":"root","child":"T","rank":"a"})"));
    put_bind("broken", "not json");
    // The request succeeds with an empty answer: neither the trash nor a bind that cannot be
    // parsed provides a node, and having none is not an error.
    EXPECT_FALSE(send_and_await(state_, query::GetInitialNodeId{}).value().has_value());

    // "deep" has the lowest rank of the three, "0", but hangs under "late". Among the children of
    // root "a" sorts before "b", so "early" is expected although it is stored last.
    put_bind("main", bind_json("main", R"({"parent":"root","child":"late","rank":"b"},)"
                                       R"({"parent":"late","child":"deep","rank":"0"},)"
                                       R"({"parent":"root","child":"early","rank":"a"})"));
    EXPECT_EQ(send_and_await(state_, query::GetInitialNodeId{}).value(), "early");
}

TEST_F(WholeProjectTest, ListingFailuresAreTheAnswer) {
    // With a plain file in place of the folder the binds cannot be listed. Unlike a single
    // unreadable bind, which is skipped, this has to come back as an error and not as an empty
    // answer.
    fs::remove_all(project_ / "binds");
    std::ofstream(project_ / "binds") << "x";
    EXPECT_FALSE(send_and_await(state_, query::GetInitialNodeId{}));
    EXPECT_FALSE(send_and_await(state_, query::FindBindContainingNode{{}, "N"}));
}

TEST_F(WholeProjectTest, DataChecksReportWithoutWriting) {
    // Compared again after both the check and the repair, so a repair that rewrites a good file,
    // even with the same meaning, would show up.
    const std::string before = read_file(project_ / "project.json.zarn");
    for (bool repair : {false, true}) {
        auto report = repair ? send_and_await(state_, query::RepairProjectData{})
                             : send_and_await(state_, query::CheckProjectData{});
        ASSERT_TRUE(report) << report.error();
        ASSERT_EQ(report->results.size(), 1u);
        EXPECT_EQ(report->results[0].file, (project_ / "project.json.zarn").string());
        EXPECT_EQ(report->results[0].status, "OK");
        EXPECT_EQ(report->fixed_files, 0u);
    }
    EXPECT_EQ(read_file(project_ / "project.json.zarn"), before);

    ASSERT_TRUE(send_and_await(state_, query::SaveNode{{}, "n1", json::Value::parse(R"({"type":"root","data":[]})")}));
    auto good = send_and_await(state_, query::CheckNodeData{{}, "n1"}).value();
    EXPECT_EQ(good.results.at(0).status, "OK");
    EXPECT_EQ(good.results.at(0).file, (project_ / "nodes" / "n1.json").string());

    // A missing node file is the check's own finding, not a failed request.
    auto missing = send_and_await(state_, query::CheckNodeData{{}, "absent"});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->results.at(0).status, "ERROR");
    EXPECT_EQ(missing->issues_found, 1u);

    std::ofstream(root_ / "outside.json") << "{}";
    // An id must be a plain file name. These are refused before any finding is made, so the
    // request itself fails, whereas the missing node above gives a report with status "ERROR".
    for (const char* id : {"../outside", "a/b", "", ".."}) {
        auto refused = send_and_await(state_, query::CheckNodeData{{}, id});
        ASSERT_FALSE(refused) << id;
        EXPECT_NE(refused.error().find("invalid node id"), std::string::npos) << refused.error();
    }

    // A missing project file fails the request, unlike a missing node file, which is reported as a
    // finding.
    fs::remove(project_ / "project.json.zarn");
    auto gone = send_and_await(state_, query::CheckProjectData{});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "project.json.zarn not found");
}

TEST_F(WholeProjectTest, MigrationCheckByVersion) {
    EXPECT_FALSE(send_and_await(state_, query::CheckMigrationNeeded{}).value().has_value());

    // The settings are loaded, changed in one field and saved back, so the version is the one
    // difference from a fresh project.
    auto settings = send_and_await(state_, query::LoadSettings{}).value();
    settings["version"] = "0.0.9";
    ASSERT_TRUE(send_and_await(state_, query::SaveSettings{{}, settings}));
    auto plan = send_and_await(state_, query::CheckMigrationNeeded{}).value();
    ASSERT_TRUE(plan.has_value());
    // Comparing the compact JSON of both plans covers all the fields they write out, not just the
    // versions.
    EXPECT_EQ(json::to_compact(plan->to_value()),
              json::to_compact(migration::versions::build_migration_plan("0.0.9").to_value()));

    // A project file that cannot be parsed gives the answer "no migration needed" and not an
    // error, and the broker goes on serving other requests afterwards.
    std::ofstream(project_ / "project.json.zarn", std::ios::trunc) << "{ not json";
    EXPECT_FALSE(send_and_await(state_, query::CheckMigrationNeeded{}).value().has_value());
    EXPECT_TRUE(send_and_await(state_, query::ListBinds{}));
}

TEST_F(WholeProjectTest, ScansAndMigrationRunOnTheOpenProject) {
    // A file put into the folder directly, without an import, is what the scan counts as
    // unimported and the cleanup then deletes.
    std::ofstream(project_ / "resources" / "stray.png") << "png";
    auto scan = send_and_await(state_, query::ScanProjectConsistency{});
    ASSERT_TRUE(scan) << scan.error();
    EXPECT_EQ(json::to_compact(scan->to_value()),
              json::to_compact(scan::scan_project_consistency(project_).value().to_value()));
    EXPECT_EQ(scan->unimported_files.size(), 1u);
    EXPECT_EQ(send_and_await(state_, query::CleanupUnusedResources{}).value(), 1u);
    EXPECT_FALSE(fs::exists(project_ / "resources" / "stray.png"));

    // A current project needs nothing; an older one is migrated with a backup beside it and
    // the project itself left as it was.
    auto current = send_and_await(state_, query::MigrateProject{});
    ASSERT_TRUE(current) << current.error();
    EXPECT_EQ(current->from_version, "0.1.0");
    EXPECT_FALSE(current->backup_path.has_value());

    auto settings = send_and_await(state_, query::LoadSettings{}).value();
    settings["version"] = "0.0.9";
    ASSERT_TRUE(send_and_await(state_, query::SaveSettings{{}, settings}));
    // Taken after the old version is saved, so both the backup and the project are expected to
    // still hold "0.0.9" after the migration.
    const std::string before = read_file(project_ / "project.json.zarn");
    auto migrated = send_and_await(state_, query::MigrateProject{});
    ASSERT_TRUE(migrated) << migrated.error();
    EXPECT_EQ(migrated->from_version, "0.0.9");
    EXPECT_EQ(migrated->to_version, "0.1.0");
    EXPECT_FALSE(migrated->dry_run);
    ASSERT_TRUE(migrated->backup_path.has_value());
    EXPECT_EQ(read_file(fs::path(*migrated->backup_path) / "project.json.zarn"), before);
    EXPECT_EQ(read_file(project_ / "project.json.zarn"), before);
}

TEST_F(WholeProjectTest, ExportChecksItsFileNameAndWritesNothing) {
    // A file name that is set and not empty wins over the export name; an unset or empty one falls
    // back to it. So "../escape" is refused although "x" would do, and "" with "原稿" passes. The
    // NUL case gives its length, 3, because a string built from the literal alone would end at
    // "a".
    struct Case {
        std::optional<std::string> file_name;
        std::string export_name;
        const char* fault;  // a fragment of the refusal; none: the name is fine
    } cases[] = {
        {std::nullopt, "原稿", nullptr},
        {"", "原稿", nullptr},
        {"第一部", "x", nullptr},
        {"../escape", "x", "invalid export file name"},
        {"sub/file", "x", "invalid export file name"},
        {"..", "x", "invalid export file name"},
        {std::nullopt, "/etc/passwd", "invalid export file name"},
        {std::nullopt, "", "invalid export file name: it is empty"},
        {std::string("a\0b", 3), "x", "NUL"},
    };
    for (const auto& c : cases) {
        auto q = export_request();
        q.file_name = c.file_name;
        q.export_name = c.export_name;
        auto answer = send_and_await(state_, std::move(q));
        ASSERT_FALSE(answer);
        // Each of these requests fails, so the message tells the cases apart. A bad name is
        // reported although the bind is missing too, which shows that the name is checked before
        // the bind is read.
        if (c.fault) {
            EXPECT_NE(answer.error().find(c.fault), std::string::npos) << answer.error();
        } else {
            // A plain name lets the run go on, to the bind this project does not have.
            EXPECT_EQ(answer.error(), "Bind file not found: main");
        }
    }
    // Not even the target folder may be created. "../escape" joined to "out" with the txt
    // extension would land at escape.txt beside it, hence the last check.
    EXPECT_FALSE(fs::exists(root_ / "out"));
    EXPECT_FALSE(fs::exists(project_ / "exports"));
    EXPECT_FALSE(fs::exists(root_ / "escape.txt"));
}

TEST(ExportFileNameTest, ExtensionFollowsTheFormat) {
    struct Case {
        const char* format;
        const char* name;
    } cases[] = {{"txt", "本文.txt"}, {"aozora", "本文.txt"}, {"rtf", "本文.rtf"}, {"epub", "本文.rtf"}};
    // file_name stays unset, so the name comes from export_name. "aozora" shares the extension of
    // plain text, and "epub" gets the same one as "rtf".
    for (const auto& c : cases) {
        query::RunExport q;
        q.format = c.format;
        q.export_name = "本文";
        EXPECT_EQ(project_requests::export_file_name(q).value(), c.name) << c.format;
    }
}

}  // namespace
