// The broker's loop seen from its channel: back-pressure, exactly one reply per request, and
// work that goes on when its requester stops waiting. A binder whose listing waits on a gate
// holds the loop at a known point.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "broker/broker.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "runtime/task.hpp"
#include "sitter/local_binder_sitter.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace broker;

namespace {

// Serves binds from a fixed text; `list_binds` blocks until the gate opens.
class GatedBinder : public sitter::BinderSitter {
public:
    // The text is handed back as it stands by every load_bind, whatever name is asked for, so a
    // test can serve a well-formed bind, a cyclic one or broken JSON.
    explicit GatedBinder(std::string bind_text = {}) : bind_text_(std::move(bind_text)) {}

    // The gate opens once and stays open, since nothing sets open_ back to false. Listings that
    // come later pass straight through, and a second call, such as the one in ~GatedBroker after a
    // test has opened the gate itself, changes nothing.
    void open_gate() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // held_ is set under the mutex and stays set, so this returns at once when the listing has
    // already begun; no wake-up can be missed between spawning the requester and calling this.
    void wait_until_held() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_; });
    }

    Result<std::vector<std::string>> list_binds() override {
        std::unique_lock lock(mutex_);
        // Reports the arrival before waiting. Both conditions share changed_, which is why every
        // change wakes all waiters and each checks its own flag. The wait releases mutex_, so
        // open_gate can take it while the loop is held here.
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        return std::vector<std::string>{"main"};
    }
    Result<std::string> load_bind(std::string_view) override { return bind_text_; }
    Result<json::Value> load_node(std::string_view) override { return node; }
    Result<bool> save_node(std::string_view, const json::Value&) override {
        ++saves;
        return true;
    }
    Result<void> delete_node(std::string_view) override { return {}; }
    Result<void> save_bind(std::string_view, std::string_view) override { return {}; }
    Result<void> delete_bind(std::string_view) override { return {}; }

    // Atomic because the broker's task counts while the test's thread reads.
    std::atomic<int> saves = 0;
    // Not guarded by mutex_: a test may set it only while no request is being served, that is
    // before the first one or after the last reply has arrived.
    json::Value node;  // what every node load answers

private:
    std::string bind_text_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool open_ = false;
};

// Runs a broker on its own task with the null sitters, of which only the binder is replaced, so
// the project and asset sides behave as if no project were open.
struct GatedBroker {
    explicit GatedBroker(std::string bind_text = {}) : binder(std::make_shared<GatedBinder>(std::move(bind_text))) {
        auto [sender, receiver] = runtime::mpsc::channel<Query>(REQUEST_CAPACITY);
        state.sender = std::move(sender);
        auto sitters = ZarnBroker::build_null_sitters();
        // Shared, because the test works the gate and reads the counters on the same object the
        // broker's loop is calling.
        sitters.binder = binder;
        task =
            runtime::spawn([b = ZarnBroker(std::move(sitters), std::move(receiver))]() mutable { std::move(b).run(); });
    }
    // The order matters. A loop still held in the listing must be let go first, then the sender
    // dropped so that the loop sees its channel close and ends, and only then can the wait return.
    // It also covers a test that leaves early through a failed ASSERT.
    ~GatedBroker() {
        binder->open_gate();
        state = BrokerState{};
        (void)task.wait();
    }

    std::shared_ptr<GatedBinder> binder;
    BrokerState state;
    runtime::JoinHandle<void> task;
};

TEST(BrokerChannelTest, AHeldLoopFillsTheQueueAtOneHundredThenEveryRequestGetsOneReply) {
    GatedBroker broker;
    // Sent from a task of its own, because send_and_await does not return before the reply and the
    // reply waits on the gate.
    auto holder = runtime::spawn([&] { return send_and_await(broker.state, query::ListBinds{}); });
    // Without this wait the listing request might still occupy a place in the queue, and the count
    // below would be one short.
    broker.binder->wait_until_held();

    // The loop is inside the listing: exactly REQUEST_CAPACITY requests fit behind it.
    std::vector<runtime::OneshotReceiver<Result<bool>>> replies;
    // A second sender on the same channel. Being declared after broker, it is destroyed before it;
    // a copy that outlived ~GatedBroker's wait would keep the channel, and so the loop, alive.
    auto sender = broker.state.sender;
    for (std::size_t i = 0; i < REQUEST_CAPACITY; ++i) {
        auto [tx, rx] = runtime::oneshot<Result<bool>>();
        query::SaveNode q;
        q.node_id = "n" + std::to_string(i);
        q.reply = std::move(tx);
        Query request(std::move(q));
        ASSERT_TRUE(sender.try_send(std::move(request))) << i;
        replies.push_back(std::move(rx));
    }
    auto [tx, rx] = runtime::oneshot<Result<bool>>();
    query::SaveNode extra;
    extra.node_id = "extra";
    extra.reply = std::move(tx);
    Query request(std::move(extra));
    // The queue is full, so try_send answers at once instead of waiting for room. This request
    // never reaches the binder and is missing from the count of saves at the end.
    auto full = sender.try_send(std::move(request));
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "channel full");

    // The 101st sender waits for room; it is sent once the loop moves on.
    std::atomic<bool> sent = false;
    auto waiting = runtime::spawn([&] {
        auto answer = send_and_await(broker.state, query::SaveNode{{}, "waiting", json::Value()});
        sent = true;
        return answer;
    });
    // An empty result means the task is still running. The gate is closed, so no answer can come
    // however slow the machine is; the check can fail only when a request is answered too early.
    EXPECT_FALSE(waiting.wait_for(std::chrono::milliseconds(100)).has_value());
    EXPECT_FALSE(sent);
    broker.binder->open_gate();

    EXPECT_TRUE(holder.wait().value());
    for (auto& r : replies) {
        // A reply stays in its channel until it is received, so collecting them after the fact
        // loses none. The outer check says that a reply came at all, the inner one that the save
        // reported success.
        auto answer = r.recv();
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->value());
    }
    // The first value is what the task returned, the second the broker's answer to the save.
    EXPECT_TRUE(waiting.wait().value().value());
    // The 100 queued saves and the one that waited for room; the refused one adds nothing.
    EXPECT_EQ(broker.binder->saves, 101);
}

TEST(BrokerChannelTest, ARequesterThatStopsWaitingDoesNotStopTheWork) {
    const test_support::TempDir dir("ostrel-broker-abandon");
    const fs::path root = dir.path();
    auto [state, b] = ZarnBroker::start();
    auto task = runtime::spawn([b = std::move(b)]() mutable { std::move(b).run(); });
    query::CreateProject create;
    create.path = (root / "p").string();
    ASSERT_TRUE(send_and_await(state, std::move(create)));

    for (int i = 0; i < 20; ++i) {
        auto [tx, rx] = runtime::oneshot<Result<bool>>();
        query::SaveNode q;
        q.node_id = "gone" + std::to_string(i);
        q.content = json::Value::parse(R"({"type":"root","data":[]})");
        q.reply = std::move(tx);
        { auto dropped = std::move(rx); }  // the requester gives up before the broker answers
        // The receiver is gone before the request is even sent, so the broker finds nobody
        // listening for any of the 20 replies.
        ASSERT_TRUE(state.sender.send(Query(std::move(q))));
    }
    // Served in order, so every abandoned save is done once this one is answered.
    auto after = send_and_await(state, query::LoadNode{{}, "gone19"});
    ASSERT_TRUE(after) << after.error();
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(fs::exists(root / "p" / "nodes" / ("gone" + std::to_string(i) + ".json")));

    // Drops the sender, which ends the loop; the wait on the task would otherwise not return.
    state = BrokerState{};
    ASSERT_TRUE(task.wait());
}

TEST(BrokerChannelTest, ExportWithoutAProjectWalksTheBindTheBackEndServes) {
    // The walk goes from root to A, then to B, and the edge from B leads back to A, which is the
    // node the error names.
    GatedBroker cyclic(
        R"({"id":"main","name":"M","nodes":{"A":{"id":"A","link_type":"primary"},)"
        R"("B":{"id":"B","link_type":"primary"}},"edges":[{"parent":"root","child":"A","rank":"a"},)"
        R"({"parent":"A","child":"B","rank":"a"},{"parent":"B","child":"A","rank":"a"}],"primary_asset_ids":[]})");
    cyclic.binder->open_gate();
    test_support::TempDir out;
    // Builds a request that is valid for the given target and path; the checks below spoil one
    // field at a time, so each error has a single cause.
    auto request = [](const char* target, std::optional<std::string> local_path) {
        query::RunExport q;
        q.format = "txt";
        q.target = target;
        q.target_bind_id = "main";
        q.include_export_states = {"wip"};
        q.export_name = "x";
        q.local_path = std::move(local_path);
        return q;
    };
    auto answer = send_and_await(cyclic.state, request("local", out.path().string()));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Bind \"main\" is not a tree: node \"A\" is reached more than once");

    // The bind's one node is served by the back-end itself; it is written like any export.
    GatedBroker plain(R"({"id":"main","name":"M","nodes":{"A":{"id":"A","link_type":"primary"}},)"
                      R"("edges":[{"parent":"root","child":"A","rank":"a"}],"primary_asset_ids":[]})");
    plain.binder->node = json::parse(R"({"type":"paragraph","data":[{"type":"text","data":"猫"}]})").value();
    plain.binder->open_gate();
    struct Case {
        const char* target;
        std::optional<std::string> local_path;
        const char* answer;
    } cases[] = {{"exports", out.path().string(), "Only target 'local' is supported"},
                 {"local", std::nullopt, "Local path is not specified"}};
    for (const auto& c : cases)
        EXPECT_EQ(send_and_await(plain.state, request(c.target, c.local_path)).error(), c.answer);
    auto unknown = request("local", out.path().string());
    unknown.format = "epub";
    EXPECT_EQ(send_and_await(plain.state, std::move(unknown)).error(), "Unsupported format: epub");
    // Spelt in capitals here and in small letters further down: both are taken as the same
    // encoding.
    auto sjis = request("local", out.path().string());
    sjis.encoding = "SHIFT_JIS";
    auto written = send_and_await(plain.state, std::move(sjis));
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, (out.path() / "x.txt").string());
    // The two bytes of 猫 in Shift_JIS, with no line end after them.
    EXPECT_EQ(test_support::read_file(*written), "\x94\x4c");
    // The last export has been answered, so the loop is not reading the node now. Shift_JIS has no
    // code for this character, and the export fails rather than putting something in its place.
    plain.binder->node = json::parse(R"({"type":"text","data":"🙂"})").value();
    sjis = request("local", out.path().string());
    sjis.encoding = "shift_jis";
    EXPECT_EQ(send_and_await(plain.state, std::move(sjis)).error(), "Shift_JIS encoding failed");
    auto escape = request("local", out.path().string());
    // Joined to the folder, this name would put the file beside the chosen folder instead of
    // inside it.
    escape.export_name = "../x";
    EXPECT_EQ(send_and_await(plain.state, std::move(escape)).error(),
              "invalid export file name `../x`: it must not contain \"/\" or \"\\\"");
    // The bind text breaks off after one character; the parser's own message reaches the requester
    // unchanged.
    GatedBroker broken("{");
    broken.binder->open_gate();
    EXPECT_EQ(send_and_await(broken.state, request("local", out.path().string())).error(),
              "EOF while parsing an object at line 1 column 1");

    // The closed back-ends refuse the bind itself.
    auto [state, b] = ZarnBroker::start();
    auto task = runtime::spawn([b = std::move(b)]() mutable { std::move(b).run(); });
    EXPECT_EQ(send_and_await(state, request("local", out.path().string())).error(), "No active project path set");
    // The checks answer their empty values.
    EXPECT_EQ(send_and_await(state, query::CheckNodeData{{}, "../x"}).value().results.size(), 0u);
    EXPECT_EQ(json::to_compact(send_and_await(state, query::CheckProjectData{}).value().to_value()),
              R"({"total_files":0,"issues_found":0,"fixed_files":0,"results":[]})");
    EXPECT_EQ(send_and_await(state, query::RepairProjectData{}).value().total_files, 0u);
    // No migration is reported for a project that is not there.
    EXPECT_EQ(send_and_await(state, query::MigrateProject{}).error(), "No active project path set");
    state = BrokerState{};
    ASSERT_TRUE(task.wait());
}

}  // namespace
