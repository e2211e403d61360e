#include "broker/broker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>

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
    void SetUp() override {
        auto [state, b] = ZarnBroker::start();
        state_ = std::move(state);
        task_ = runtime::spawn([b = std::move(b)]() mutable { std::move(b).run(); });
    }
    void TearDown() override {
        state_ = BrokerState{};
        ASSERT_TRUE(task_.wait());
    }
    types::ProjectMetadata create(const std::string& name = "長編") {
        query::CreateProject q;
        q.path = (root_ / "p").string();
        q.name = name;
        auto made = send_and_await(state_, std::move(q));
        EXPECT_TRUE(made) << made.error();
        return *made;
    }
    Result<bool> save(const std::string& id, const std::string& content) {
        query::SaveNode q;
        q.node_id = id;
        q.content = *json::parse(content);
        return send_and_await(state_, std::move(q));
    }

    test_support::TempDir dir_{"ostrel-broker"};
    const fs::path root_ = dir_.path();
    BrokerState state_;
    runtime::JoinHandle<void> task_;
};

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
    EXPECT_EQ(read_file(p / "binds" / "trush.json"),
              "{\n  \"id\": \"trush\",\n  \"name\": \"Trush\",\n  \"nodes\": {},\n  \"edges\": [],\n"
              "  \"primary_asset_ids\": []\n}");
    auto binds = send_and_await(state_, query::ListBinds{});
    ASSERT_TRUE(binds);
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
    std::ofstream(root_ / "q" / "nodes") << "x";
    query::CreateProject blocked;
    blocked.path = "file://" + (root_ / "q").string();
    auto third = send_and_await(state_, std::move(blocked));
    ASSERT_FALSE(third);
    EXPECT_NE(third.error().find("is not a folder"), std::string::npos);
    EXPECT_FALSE(fs::exists(root_ / "q" / "project.json.zarn"));
}

TEST_F(BrokerTest, FailedOpenKeepsTheOpenProject) {
    create();
    fs::create_directories(root_ / "empty");
    auto opened = send_and_await(state_, query::OpenProject{{}, (root_ / "empty").string()});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Settings file \"" + (root_ / "empty" / "project.json.zarn").string() + "\" not found");
    EXPECT_TRUE(send_and_await(state_, query::ListBinds{}));
}

TEST_F(BrokerTest, OpeningRemovesOnlyStaleWriteTemporaries) {
    create();
    const fs::path p = root_ / "p";
    const fs::path stale = p / "nodes" / ".n1.json.0123456789ab.tmp", fresh = p / "nodes" / ".n2.json.0123456789ab.tmp",
                   alike = p / "resources" / ".notes.0123456789ab.tmp.png";
    for (const auto& file : {stale, fresh, alike}) std::ofstream(file) << "torn";
    for (const auto& file : {stale, alike})
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(5));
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
    types::AssetMetadata text;
    text.id = "0190f5a0-0000-7000-8000-0000000000b1";
    text.asset_type = "text";
    text.source = "managed";
    text.path = "nodes/kept.json";
    text.title = "章";
    text.kind = types::AssetKind::Blob;
    text.created_at = text.updated_at = "2025-01-01T00:00:00+09:00";
    const fs::path record = p / "AssetMetadata" / (text.id + ".json");
    std::ofstream(record) << text.to_json();
    std::ofstream(p / "nodes" / "kept.json") << "{}";
    test_support::HeldOpen held(record);
    if (!held.watching()) GTEST_SKIP() << "file opens cannot be held here (not root)";
    // What changed since the open is left for the first removal: the open comes once the
    // system's clock has passed the record's change.
    struct stat written {};
    ASSERT_EQ(::stat(record.c_str(), &written), 0);
    ASSERT_TRUE(test_support::eventually([&] {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return now.tv_sec > written.st_ctim.tv_sec ||
               (now.tv_sec == written.st_ctim.tv_sec && now.tv_nsec > written.st_ctim.tv_nsec);
    }));

    ASSERT_TRUE(send_and_await(state_, query::OpenProject{{}, p.string()}));
    ASSERT_TRUE(test_support::eventually([&] { return held.holding(); }));
    auto saved = save("n1", R"({"type":"root"})");
    EXPECT_TRUE(saved) << saved.error();
    EXPECT_TRUE(send_and_await(state_, query::CloseProject{}));
    EXPECT_TRUE(send_and_await(state_, query::OpenProject{{}, p.string()}));
    ASSERT_TRUE(test_support::eventually([&] { return held.waiting() == 2; }));
    held.let_one_through();
    held.let_one_through();

    auto removed = send_and_await(state_, query::DeleteNode{{}, "kept"});
    ASSERT_FALSE(removed);
    EXPECT_NE(removed.error().find("AssetMetadata/" + text.id + ".json names it"), std::string::npos)
        << removed.error();
    removed = send_and_await(state_, query::DeleteNode{{}, "n1"});
    EXPECT_TRUE(removed) << removed.error();
    EXPECT_FALSE(fs::exists(p / "nodes" / "n1.json"));
}

TEST_F(BrokerTest, SaveNodeWritesOnlyChangedContent) {
    create();
    ASSERT_TRUE(save("n1", R"({"type":"root","data":{"a":1,"b":"本文"}})").value());
    const fs::path file = root_ / "p" / "nodes" / "n1.json";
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
    EXPECT_FALSE(save("n1", R"({"data":{"b":"本文","a":1},"type":"root"})").value());
    EXPECT_EQ(inode(), before);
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
    EXPECT_FALSE(fs::exists(root_ / "p" / "x.json"));
    auto config = send_and_await(state_, query::LoadConfigFile{{}, "../project.json.zarn"});
    EXPECT_FALSE(config);
}

// Only a file that is not there counts as deleted; a name the system refuses is answered.
TEST_F(BrokerTest, DeletingANodeABindOrAnAssetRecordAnswersEveryFailureButAMissingFile) {
    create();
    auto remove = [&](const std::string& id) {
        return std::vector<Result<void>>{send_and_await(state_, query::DeleteNode{{}, id}),
                                         send_and_await(state_, query::DeleteBind{{}, id}),
                                         send_and_await(state_, query::DeleteAsset{{}, id})};
    };
    for (const auto& removed : remove("absent")) EXPECT_TRUE(removed) << removed.error();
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
    EXPECT_FALSE(fs::exists(root_ / "p" / "config"));
    ASSERT_TRUE(send_and_await(state_, query::RenameProject{{}, "新題"}));
    auto meta = send_and_await(state_, query::LoadSettings{}).value();
    EXPECT_EQ(meta["name"], "新題");

    std::ofstream(root_ / "p" / "project.json.zarn", std::ios::trunc) << "[1,2]";
    auto rename = send_and_await(state_, query::RenameProject{{}, "x"});
    EXPECT_FALSE(rename);
    EXPECT_EQ(read_file(root_ / "p" / "project.json.zarn"), "[1,2]");
}

TEST_F(BrokerTest, InitialNodeSkipsTheTrashAndBadBinds) {
    create();
    ASSERT_TRUE(send_and_await(state_, query::SaveBind{{}, "bad", "{"}));
    ASSERT_TRUE(send_and_await(
        state_,
        query::SaveBind{
            {},
            "trush",
            R"({"id":"trush","name":"Trush","nodes":{},"edges":[{"parent":"root","child":"t","rank":"a"}],"primary_asset_ids":[]})"}));
    auto first = send_and_await(state_, query::GetInitialNodeId{});
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->has_value());
    auto found = send_and_await(state_, query::FindBindContainingNode{{}, "t"});
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ((*found)->id, "trush");
}

TEST_F(BrokerTest, ManyConcurrentSendersEachGetOneReply) {
    create();
    std::vector<runtime::JoinHandle<bool>> senders;
    for (int i = 0; i < 150; ++i)
        senders.push_back(runtime::spawn(
            [this, i] { return save("n" + std::to_string(i), "{\"i\":" + std::to_string(i) + "}").value(); }));
    for (auto& s : senders) EXPECT_TRUE(s.wait().value());
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "p" / "nodes"), fs::directory_iterator()), 150);
}

TEST_F(BrokerTest, RequestsAfterTheBrokerEndedFailWithChannelClosed) {
    BrokerState copy = state_;
    state_ = BrokerState{};
    // The copy keeps the channel open; close it by dropping the copy after one request.
    EXPECT_TRUE(send_and_await(copy, query::CloseProject{}));
    copy = BrokerState{};
    ASSERT_TRUE(task_.wait());
    auto [s, b] = ZarnBroker::start();
    { auto gone = std::move(b); }
    auto answer = send_and_await(s, query::CloseProject{});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "channel closed");
    task_ = runtime::spawn([] {});
}

}  // namespace
