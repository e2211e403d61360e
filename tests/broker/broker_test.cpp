/*
 * Drives a running broker over real project folders in a temporary directory and compares its
 * replies with what then lies on disk. The fixture runs the broker's loop on a spawned task and
 * talks to it through the sender in state_; dropping that sender ends the loop, which must happen
 * before the task is waited for. Requests go through the broker, while asset records and stray
 * files are written straight into the folders, as another process would do it. Tests about
 * removals reopen the project after laying such files, because the index of what a project keeps
 * is learnt at the open, and some hold a file's open to see who waits on it.
 */
#include "broker/broker.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <vector>

#include "json/parse.hpp"
#include "json/write.hpp"
#include "runtime/task.hpp"
#include "support/eventually.hpp"
#include "support/held_open.hpp"
#include "support/temp_dir.hpp"
#include "types/asset.hpp"

namespace fs = std::filesystem;
using namespace broker;

namespace {

using test_support::read_file;

class BrokerTest : public ::testing::Test {
protected:
    // No project is open after this; a test that needs one calls create or sends its own request.
    void SetUp() override {
        auto [state, b] = ZarnBroker::start();
        state_ = std::move(state);
        task_ = runtime::spawn([b = std::move(b)]() mutable { std::move(b).run(); });
    }
    // Assigning an empty state drops the sender, so the loop ends and the wait returns. A test
    // that has already waited for the task must leave another one in task_.
    void TearDown() override {
        state_ = BrokerState{};
        ASSERT_TRUE(task_.wait());
    }
    // Uses the folder p under the root every time, so a second call within one test would be
    // refused as an existing project. The new project is left open.
    types::ProjectMetadata create(const std::string& name = "長編") {
        query::CreateProject q;
        q.path = (root_ / "p").string();
        q.name = name;
        auto made = send_and_await(state_, std::move(q));
        EXPECT_TRUE(made) << made.error();
        return *made;
    }
    // The reply tells whether the file was written: true for new or changed content, false when
    // the stored content is already the same. The content must be valid JSON, as the parse result
    // is used unchecked.
    Result<bool> save(const std::string& id, const std::string& content) {
        query::SaveNode q;
        q.node_id = id;
        q.content = *json::parse(content);
        return send_and_await(state_, std::move(q));
    }

    // A record with all its fields filled in. The source follows from the type: "text" gives
    // "managed", anything else, such as "image", gives "relative". The times are fixed, so two
    // records differ only in what the caller passes.
    static types::AssetMetadata record_of(const std::string& id, const std::string& type, const std::string& path,
                                          bool trashed = false) {
        types::AssetMetadata record;
        record.id = id;
        record.asset_type = type;
        record.source = type == "text" ? "managed" : "relative";
        record.path = path;
        record.title = "題";
        record.is_trashed = trashed;
        record.kind = types::AssetKind::Blob;
        record.created_at = record.updated_at = "2025-01-01T00:00:00+09:00";
        return record;
    }
    // Writes the record without telling the broker, under the name formed from its id. The stream
    // is a temporary, closed at the end of its statement, so the file is complete when the path is
    // returned.
    static fs::path put_record(const fs::path& project, const types::AssetMetadata& record) {
        const fs::path file = project / "AssetMetadata" / (record.id + ".json");
        std::ofstream(file) << record.to_json();
        return file;
    }

    test_support::TempDir dir_{"ostrel-broker"};
    // Must follow dir_, from which it is initialised; members are set up in the order they are
    // declared.
    const fs::path root_ = dir_.path();
    BrokerState state_;
    runtime::JoinHandle<void> task_;
};

// Without a project, requests that read settings or register an asset fail, while those that can
// truthfully report nothing succeed with an empty scan, a count of 0 or no migration.
TEST_F(BrokerTest, NoProjectAnswersPerRequestKind) {
    auto ui = send_and_await(state_, query::LoadUiState{});
    ASSERT_FALSE(ui);
    EXPECT_EQ(ui.error(), "No active project path set");
    query::RegisterAsset reg;
    reg.input = "x.png";
    auto asset = send_and_await(state_, std::move(reg));
    ASSERT_FALSE(asset);
    EXPECT_EQ(asset.error(), "No active project");
    auto scan = send_and_await(state_, query::ScanProjectConsistency{});
    ASSERT_TRUE(scan);
    EXPECT_TRUE(scan->ghosts.empty() && scan->orphans.empty());
    EXPECT_EQ(send_and_await(state_, query::CleanupUnusedResources{}).value(), 0u);
    EXPECT_FALSE(send_and_await(state_, query::CheckMigrationNeeded{}).value().has_value());
    auto rename = send_and_await(state_, query::RenameProject{{}, "x"});
    EXPECT_EQ(rename.error(), "No active project path set");
}

TEST_F(BrokerTest, CreateWritesTheLayoutAndOpensTheProject) {
    auto meta = create();
    const fs::path p = root_ / "p";
    for (const char* dir : {"nodes", "binds", "AssetMetadata", "resources"}) EXPECT_TRUE(fs::is_directory(p / dir));
    EXPECT_TRUE(meta.created_at.ends_with("+00:00"));
    auto stored = types::ProjectMetadata::from_json(read_file(p / "project.json.zarn"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id, meta.id);
    EXPECT_EQ(stored->name, "長編");
    // Compared byte for byte: two spaces of indent, empty containers on one line and no line end
    // after the last brace.
    EXPECT_EQ(read_file(p / "binds" / "trush.json"),
              "{\n  \"id\": \"trush\",\n  \"name\": \"Trush\",\n  \"nodes\": {},\n  \"edges\": [],\n"
              "  \"primary_asset_ids\": []\n}");
    auto binds = send_and_await(state_, query::ListBinds{});
    ASSERT_TRUE(binds);
    // The trash is listed as a bind like the others, so a new project has it and one more.
    EXPECT_EQ(binds->size(), 2u);
}

TEST_F(BrokerTest, CreateRefusesAnExistingProjectOrAFileWhereAFolderBelongs) {
    create();
    query::CreateProject again;
    again.path = (root_ / "p").string();
    auto second = send_and_await(state_, std::move(again));
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("already exists"), std::string::npos);

    fs::create_directories(root_ / "q");
    // A plain file now has the name that the layout needs for a folder.
    std::ofstream(root_ / "q" / "nodes") << "x";
    query::CreateProject blocked;
    // A file URL is accepted as well as a path; the error about the folder shows that the prefix
    // was taken off and the real place looked at.
    blocked.path = "file://" + (root_ / "q").string();
    auto third = send_and_await(state_, std::move(blocked));
    ASSERT_FALSE(third);
    EXPECT_NE(third.error().find("is not a folder"), std::string::npos);
    // The layout is checked before the settings are written, so a refused folder does not look
    // like a project afterwards.
    EXPECT_FALSE(fs::exists(root_ / "q" / "project.json.zarn"));
}

TEST_F(BrokerTest, FailedOpenKeepsTheOpenProject) {
    create();
    // The folder exists but has no settings file, so the open fails on that and not on a missing
    // folder.
    fs::create_directories(root_ / "empty");
    auto opened = send_and_await(state_, query::OpenProject{{}, (root_ / "empty").string()});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Settings file \"" + (root_ / "empty" / "project.json.zarn").string() + "\" not found");
    EXPECT_TRUE(send_and_await(state_, query::ListBinds{}));
}

TEST_F(BrokerTest, OpeningRemovesOnlyStaleWriteTemporaries) {
    create();
    const fs::path p = root_ / "p";
    // The two survivors each lack something the stale file has: fresh has the right name but is
    // new, alike is old but has .png after .tmp.
    const fs::path stale = p / "nodes" / ".n1.json.0123456789ab.tmp", fresh = p / "nodes" / ".n2.json.0123456789ab.tmp",
                   alike = p / "resources" / ".notes.0123456789ab.tmp.png";
    for (const auto& file : {stale, fresh, alike}) std::ofstream(file) << "torn";
    // Moves the two files' times five minutes back; fresh keeps the time at which it was just
    // written.
    for (const auto& file : {stale, alike})
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    // The project is already open; opening it again is enough to run the clean-up.
    ASSERT_TRUE(send_and_await(state_, query::OpenProject{{}, p.string()}));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));  // may be a write still running
    EXPECT_TRUE(fs::exists(alike));  // not our pattern
}

// Opening a project learns what it keeps ahead, on a thread of its own: while that thread waits in
// its read of a record, the broker saves, closes and opens as ever; once it goes on, what it
// learnt answers the removals.
TEST_F(BrokerTest, AnOpenLearnsWhatTheProjectKeepsAheadHoldingNothingTheWriterWaitsOn) {
    create();
    const fs::path p = root_ / "p";
    // The record names nodes/kept.json, and that alone is what must later keep the node "kept"
    // from being deleted.
    const types::AssetMetadata text = record_of("0190f5a0-0000-7000-8000-0000000000b1", "text", "nodes/kept.json");
    const fs::path record = put_record(p, text);
    std::ofstream(p / "nodes" / "kept.json") << "{}";
    // Set up after the record is written and before the project is opened, so that the first open
    // it catches is the learning thread's.
    test_support::HeldOpen held(record);
    if (!held.watching()) GTEST_SKIP() << "file opens cannot be held here (not root)";
    // What changed since the open is left for the first removal: the open comes once the
    // system's clock has passed the record's change.
    struct stat written {};
    ASSERT_EQ(::stat(record.c_str(), &written), 0);
    // The coarse clock moves in ticks, so the test waits until it reads strictly later than the
    // record's change time. With equal seconds, 4000000 against 4000000 nanoseconds is not enough,
    // since the change and the open could share a tick; 8000000 is.
    ASSERT_TRUE(test_support::eventually([&] {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return now.tv_sec > written.st_ctim.tv_sec ||
               (now.tv_sec == written.st_ctim.tv_sec && now.tv_nsec > written.st_ctim.tv_nsec);
    }));

    ASSERT_TRUE(send_and_await(state_, query::OpenProject{{}, p.string()}));
    // Makes sure the thread is really stuck in its read before the save, close and open are tried;
    // otherwise they might simply run before it.
    ASSERT_TRUE(test_support::eventually([&] { return held.holding(); }));
    auto saved = save("n1", R"({"type":"root"})");
    EXPECT_TRUE(saved) << saved.error();
    EXPECT_TRUE(send_and_await(state_, query::CloseProject{}));
    EXPECT_TRUE(send_and_await(state_, query::OpenProject{{}, p.string()}));
    // The second open started a learning thread of its own while the first is still held, so both
    // are now waiting on the same record.
    ASSERT_TRUE(test_support::eventually([&] { return held.waiting() == 2; }));
    // One release for each of the two waiting reads.
    held.let_one_through();
    held.let_one_through();

    // The removal needs what the thread has learnt, and is refused because the record names the
    // node's file. The node n1, which no record names, goes.
    auto removed = send_and_await(state_, query::DeleteNode{{}, "kept"});
    ASSERT_FALSE(removed);
    EXPECT_NE(removed.error().find("AssetMetadata/" + text.id + ".json names it"), std::string::npos)
        << removed.error();
    removed = send_and_await(state_, query::DeleteNode{{}, "n1"});
    EXPECT_TRUE(removed) << removed.error();
    EXPECT_FALSE(fs::exists(p / "nodes" / "n1.json"));
}

// The payload changes that remove, each with the picture it changes, which the emptying of the
// trash takes from the trash.
struct PayloadChange {
    const char* name;
    // Whether the picture's record is laid as trashed: the emptying acts on trashed records, the
    // other changes on a live one.
    bool trashed;
    // Sends the request and reduces its reply to success or an error, so that the tests can treat
    // replies of different types alike. The last argument is a folder outside the project for what
    // is moved out of it.
    std::function<Result<void>(const BrokerState&, const std::string& id, const fs::path& outside)> change;
    // False for a change after which the picture must still be there, as with the export.
    bool takes_the_picture = true;
};
const std::vector<PayloadChange>& payload_changes() {
    // Built once and shared by reference; a test that wants further entries adds them to a copy.
    static const std::vector<PayloadChange> changes = {
        {"a reconnect", false,
         [](const BrokerState& state, const std::string& id, const fs::path&) -> Result<void> {
             // The new file must exist in the project; both tests lay resources/next.png
             // beforehand.
             auto changed = send_and_await(state, query::ReconnectAsset{{}, id, "resources/next.png", true});
             if (!changed) return std::unexpected(changed.error());
             return {};
         }},
        {"an externalize", false,
         [](const BrokerState& state, const std::string& id, const fs::path& outside) -> Result<void> {
             auto changed =
                 send_and_await(state, query::ExternalizeAsset{{}, id, (outside / "out.png").string(), true});
             if (!changed) return std::unexpected(changed.error());
             return {};
         }},
        {"the emptying of the trash", true,
         [](const BrokerState& state, const std::string&, const fs::path&) -> Result<void> {
             // Takes no id, because it works on the whole trash; the picture is affected through
             // its trashed record.
             auto emptied = send_and_await(state, query::EmptyTrash{});
             if (!emptied) return std::unexpected(emptied.error());
             return {};
         }},
    };
    return changes;
}

// Once the open project's index is learnt, the payload changes ask it, and so does an export over
// a file: none reads the records again, so one held in its open holds none of them.
TEST_F(BrokerTest, ThePayloadChangesOfAnOpenProjectAskWhatItKeepsOfItsIndex) {
    const std::string picture = "0190f5a0-0000-7000-8000-0000000000c1", other = "0190f5a0-0000-7000-8000-0000000000c2";
    std::vector<PayloadChange> changes = payload_changes();
    changes.push_back({"an export over a file", false,
                       [](const BrokerState& state, const std::string&, const fs::path&) -> Result<void> {
                           query::RunExport run;
                           run.format = "txt";
                           // No local path is given: this target writes into the project's own
                           // exports folder, where the test has laid an out.txt to be written
                           // over.
                           run.target = "exports";
                           run.target_bind_id = "b";
                           run.export_name = "out";
                           auto written = send_and_await(state, std::move(run));
                           if (!written) return std::unexpected(written.error());
                           return {};
                       },
                       false});
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        const fs::path p = root_ / change.name;
        // Each change gets a project of its own, named after it, so no run sees what another
        // removed.
        ASSERT_TRUE(send_and_await(state_, query::CreateProject{{}, p.string(), "長編"}));
        std::ofstream(p / "resources" / "p.png") << "png";
        std::ofstream(p / "resources" / "next.png") << "png";
        put_record(p, record_of(picture, "image", "resources/p.png", change.trashed));
        const fs::path unchanged = put_record(p, record_of(other, "text", "nodes/other.json"));
        std::ofstream(p / "binds" / "b.json")
            << R"({"id":"b","name":"B","nodes":{},"edges":[],"primary_asset_ids":[]})";
        fs::create_directories(p / "exports");
        std::ofstream(p / "exports" / "out.txt") << "before";
        // Opened again so that the learning starts after the records have been laid.
        ASSERT_TRUE(send_and_await(state_, query::OpenProject{{}, p.string()}));
        std::ofstream(p / "nodes" / "orphan.json") << "{}";
        // A removal is answered from the index, so once this one is through the index has been
        // learnt, and any later read of the records would be a second one.
        ASSERT_TRUE(send_and_await(state_, query::DeleteNode{{}, "orphan"}));

        // Watches the record that no change touches: an open of it can only come from reading the
        // records again.
        test_support::HeldOpen held(unchanged);
        if (!held.watching()) GTEST_SKIP() << "file opens cannot be held here (not root)";
        // Run on another thread, because a change that did read the held record would block, and
        // the test must stay free to notice and release it.
        auto changed = std::async(std::launch::async, [&] { return change.change(state_, picture, root_); });
        ASSERT_TRUE(test_support::eventually(
            [&] { return held.holding() || changed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        EXPECT_FALSE(held.holding());
        while (held.holding()) held.let_one_through();
        // Any held read has been let go by now, so this returns even when the check above has
        // failed.
        const auto answer = changed.get();
        EXPECT_TRUE(answer) << answer.error();
        // The two must differ: a change that takes the picture leaves no file (false against
        // true), the export leaves it (true against false).
        EXPECT_NE(fs::exists(p / "resources" / "p.png"), change.takes_the_picture);
    }
}

// Whatever keeps the payload, known at the open or written by another process once the index
// was learnt, the payload changes of the open project leave it; only the emptying of the trash
// takes a payload that trashed records alone name.
TEST_F(BrokerTest, ThePayloadChangesOfAnOpenProjectLeaveWhatItKeeps) {
    const std::string picture = "0190f5a0-0000-7000-8000-0000000000d1", keeper = "0190f5a0-0000-7000-8000-0000000000d2";
    struct Keeper {
        const char* name;
        // Adds whatever keeps resources/p.png; it is run either before the open or after the index
        // has been learnt.
        std::function<void(const fs::path& project)> lay;
        bool kept_from_the_emptying;  // the others keep it from every change
    };
    const std::vector<Keeper> keepers = {
        {"a live record names it",
         [&](const fs::path& p) { put_record(p, record_of(keeper, "image", "resources/p.png")); }, true},
        {"a trashed record names it",
         [&](const fs::path& p) { put_record(p, record_of(keeper, "image", "resources/p.png", true)); }, false},
        {"a record names another name of it",
         [&](const fs::path& p) {
             // Both names lead to one file, though the record's path differs from the picture's,
             // so comparing paths alone would not find the keeper.
             fs::create_hard_link(p / "resources" / "p.png", p / "resources" / "same.png");
             put_record(p, record_of(keeper, "image", "resources/same.png"));
         },
         true},
        {"a record file gains another name, through which it comes to name it",
         [&](const fs::path& p) {
             // The record first names another picture and is then rewritten in place through a
             // link outside the project. The record's content changes without any entry being
             // added to, or renamed in, the AssetMetadata folder, so watching the folder alone
             // would miss it.
             const fs::path file = put_record(p, record_of(keeper, "image", "resources/q.png"));
             fs::create_hard_link(file, root_ / "record.json");
             std::ofstream(root_ / "record.json", std::ios::trunc)
                 << record_of(keeper, "image", "resources/p.png").to_json();
         },
         true},
    };
    int n = 0;
    // Two moments, four keepers and three changes make 24 runs, each in a numbered project.
    for (const bool at_the_open : {true, false})
        for (const auto& keeping : keepers)
            for (const auto& change : payload_changes()) {
                SCOPED_TRACE(std::string(at_the_open ? "known at the open: " : "written since: ") + keeping.name +
                             ", " + change.name);
                const fs::path p = root_ / fmt::format("p{}", n++);
                // The last keeper makes its hard link under this name, and a link cannot be
                // created over an existing file.
                fs::remove(root_ / "record.json");
                ASSERT_TRUE(send_and_await(state_, query::CreateProject{{}, p.string(), "長編"}));
                std::ofstream(p / "resources" / "p.png") << "png";
                std::ofstream(p / "resources" / "next.png") << "png";
                put_record(p, record_of(picture, "image", "resources/p.png", change.trashed));
                if (at_the_open) keeping.lay(p);
                ASSERT_TRUE(send_and_await(state_, query::OpenProject{{}, p.string()}));
                std::ofstream(p / "nodes" / "orphan.json") << "{}";
                // Ensures that the index has been learnt, so what is laid after this line is news
                // to it.
                ASSERT_TRUE(send_and_await(state_, query::DeleteNode{{}, "orphan"}));
                if (!at_the_open) keeping.lay(p);

                const auto answer = change.change(state_, picture, p / "..");
                EXPECT_TRUE(answer) << answer.error();
                // A reconnect or an externalize leaves the payload whichever keeper there is. The
                // emptying leaves it for a live keeper, but with the trashed one both records go,
                // and the payload with them.
                const bool kept = !change.trashed || keeping.kept_from_the_emptying;
                EXPECT_EQ(fs::exists(p / "resources" / "p.png"), kept);
                // The externalized copy lies outside the numbered projects, in the folder all runs
                // share, and would be in the way of the next one.
                fs::remove(root_ / "out.png");
            }
}

TEST_F(BrokerTest, SaveNodeWritesOnlyChangedContent) {
    create();
    ASSERT_TRUE(save("n1", R"({"type":"root","data":{"a":1,"b":"本文"}})").value());
    const fs::path file = root_ / "p" / "nodes" / "n1.json";
    // The content is wrapped with its id and a format version, and its keys stay in the order in
    // which they were sent.
    EXPECT_EQ(read_file(file),
              "{\n  \"id\": \"n1\",\n  \"format_version\": 1,\n  \"content\": {\n    \"type\": \"root\",\n"
              "    \"data\": {\n      \"a\": 1,\n      \"b\": \"本文\"\n    }\n  }\n}");
    // Every write replaces the file (a new inode), so the same inode means no write at all,
    // however close together the two saves come.
    const auto inode = [&] {
        struct stat st {};
        ::stat(file.c_str(), &st);
        return st.st_ino;
    };
    const auto before = inode();
    // The same keys and values in another order count as unchanged, so the answer is false.
    EXPECT_FALSE(save("n1", R"({"data":{"b":"本文","a":1},"type":"root"})").value());
    EXPECT_EQ(inode(), before);
    // 1 and 1.0 are different content here: the file is written, and the number is still a float
    // when loaded.
    EXPECT_TRUE(save("n1", R"({"type":"root","data":{"a":1.0,"b":"本文"}})").value());

    auto loaded = send_and_await(state_, query::LoadNode{{}, "n1"});
    ASSERT_TRUE(loaded);
    EXPECT_TRUE((*loaded)["data"]["a"].is_number_float());
}

TEST_F(BrokerTest, IdsThatAreNotOnePathComponentAreRefused) {
    create();
    for (const char* id : {"../x", "", "..", "a/b"}) {
        auto saved = save(id, "{}");
        EXPECT_FALSE(saved) << id;
        auto bind = send_and_await(state_, query::SaveBind{{}, id, "{}"});
        EXPECT_FALSE(bind) << id;
    }
    // Where the node "../x" would have landed, one level above the nodes folder.
    EXPECT_FALSE(fs::exists(root_ / "p" / "x.json"));
    // This name would lead out of the config folder to the project's settings file.
    auto config = send_and_await(state_, query::LoadConfigFile{{}, "../project.json.zarn"});
    EXPECT_FALSE(config);
}

// Only a file that is not there counts as deleted; a name the system refuses is answered.
TEST_F(BrokerTest, DeletingANodeABindOrAnAssetRecordAnswersEveryFailureButAMissingFile) {
    create();
    // The replies come in the order node, bind, asset record; the list of folders below relies on
    // that order.
    auto remove = [&](const std::string& id) {
        return std::vector<Result<void>>{send_and_await(state_, query::DeleteNode{{}, id}),
                                         send_and_await(state_, query::DeleteBind{{}, id}),
                                         send_and_await(state_, query::DeleteAsset{{}, id})};
    };
    for (const auto& removed : remove("absent")) EXPECT_TRUE(removed) << removed.error();
    // Linux allows at most 255 bytes in a file name, so the system itself refuses 300 letters plus
    // the extension. That is error 36, which is not the same as a missing file.
    const std::string too_long(300, 'n');
    const auto refusals = remove(too_long);
    const char* folders[] = {"nodes", "binds", "AssetMetadata"};
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        ASSERT_FALSE(refusals[i]);
        EXPECT_EQ(refusals[i].error(), "Cannot remove \"" + std::string(folders[i]) + "/" + too_long +
                                           ".json\": File name too long (os error 36)");
    }
}

TEST_F(BrokerTest, SettingsDefaultsAndRename) {
    create();
    EXPECT_EQ(json::to_compact(send_and_await(state_, query::LoadUiState{}).value()), "{}");
    EXPECT_EQ(json::to_compact(send_and_await(state_, query::LoadConvertSettings{}).value()), R"({"cards":[]})");
    EXPECT_EQ(json::to_compact(send_and_await(state_, query::LoadConfigFile{{}, "schedule.json"}).value()),
              R"({"items":[]})");
    // The three loads above answered defaults without writing anything, not even the folder.
    EXPECT_FALSE(fs::exists(root_ / "p" / "config"));
    ASSERT_TRUE(send_and_await(state_, query::RenameProject{{}, "新題"}));
    auto meta = send_and_await(state_, query::LoadSettings{}).value();
    EXPECT_EQ(meta["name"], "新題");

    // Valid JSON, but an array has no place for a name; the rename must fail and leave the file as
    // it was.
    std::ofstream(root_ / "p" / "project.json.zarn", std::ios::trunc) << "[1,2]";
    auto rename = send_and_await(state_, query::RenameProject{{}, "x"});
    EXPECT_FALSE(rename);
    EXPECT_EQ(read_file(root_ / "p" / "project.json.zarn"), "[1,2]");
}

TEST_F(BrokerTest, InitialNodeSkipsTheTrashAndBadBinds) {
    create();
    // Accepted although it does not parse: a bind's text is stored without being checked, so
    // readers have to cope with it.
    ASSERT_TRUE(send_and_await(state_, query::SaveBind{{}, "bad", "{"}));
    ASSERT_TRUE(send_and_await(
        state_,
        query::SaveBind{
            {},
            "trush",
            R"({"id":"trush","name":"Trush","nodes":{},"edges":[{"parent":"root","child":"t","rank":"a"}],"primary_asset_ids":[]})"}));
    // The broken bind is passed over, and the node t hangs in the trash alone, so the answer is a
    // success that holds no id rather than an error.
    auto first = send_and_await(state_, query::GetInitialNodeId{});
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->has_value());
    // Looking for a given node does include the trash. The bind's nodes are empty, so t is found
    // by the edge that has it as child.
    auto found = send_and_await(state_, query::FindBindContainingNode{{}, "t"});
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ((*found)->id, "trush");
}

TEST_F(BrokerTest, ManyConcurrentSendersEachGetOneReply) {
    create();
    std::vector<runtime::JoinHandle<bool>> senders;
    // More senders than the queue has places, so some may have to wait for room. Each saves an id
    // of its own, which makes every save a first write that answers true.
    for (int i = 0; i < 150; ++i)
        senders.push_back(runtime::spawn(
            [this, i] { return save("n" + std::to_string(i), "{\"i\":" + std::to_string(i) + "}").value(); }));
    for (auto& s : senders) EXPECT_TRUE(s.wait().value());
    // Counts every entry in the folder, so a write temporary left behind would show up as well.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "p" / "nodes"), fs::directory_iterator()), 150);
}

TEST_F(BrokerTest, RequestsAfterTheBrokerEndedFailWithChannelClosed) {
    BrokerState copy = state_;
    state_ = BrokerState{};
    // The copy keeps the channel open; close it by dropping the copy after one request.
    EXPECT_TRUE(send_and_await(copy, query::CloseProject{}));
    // The last sender goes here, and with it the loop.
    copy = BrokerState{};
    ASSERT_TRUE(task_.wait());
    // This broker is never run. Destroying it closes the receiving end, so the request fails at
    // once instead of waiting for a reply.
    auto [s, b] = ZarnBroker::start();
    { auto gone = std::move(b); }
    auto answer = send_and_await(s, query::CloseProject{});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "channel closed");
    // The fixture's task has already been waited for above, and TearDown waits again; this gives
    // it one that ends by itself.
    task_ = runtime::spawn([] {});
}

}  // namespace
