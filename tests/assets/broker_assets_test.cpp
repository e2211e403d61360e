/*
 * Sends asset queries to a broker running on its own task and checks both the answers and what is
 * left on disk. The fixture starts the broker, keeps the BrokerState that queries are sent
 * through, and runs a local TLS server for web assets. Apart from the test of a broker with no
 * project, each test calls create() first, since the asset queries act on the open project. The
 * tests about slow downloads hold the server's answer, act while the download is pending, and then
 * release it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "assets/records.hpp"
#include "broker/broker.hpp"
#include "json/parse.hpp"
#include "project_fixture.hpp"
#include "runtime/task.hpp"
#include "support/eventually.hpp"

namespace {

using namespace assets_test;
using namespace broker;

class BrokerAssets : public ::testing::Test {
protected:
    BrokerAssets() : server_(folder_.outside()) {
        auto [state, b] = ZarnBroker::start();
        assets::DownloadOptions options;
        // Without this certificate file the downloads would not accept the test server.
        options.ca_file = server_.certificate_file();
        options.timeout = std::chrono::seconds(30);
        // The options have to be set before the broker is moved into its task, after which the
        // fixture can no longer reach it.
        b.set_download_options(options);
        state_ = std::move(state);
        // run() is called on an rvalue and uses the broker up, so the lambda owns it and is
        // mutable to be able to move it on.
        task_ = runtime::spawn([b = std::move(b)]() mutable { std::move(b).run(); });
    }
    // The order matters: an answer still held by the server is let go first, then the fixture
    // gives up its state, and the wait comes last because it blocks until run() has returned.
    ~BrokerAssets() override {
        server_.release();
        state_ = BrokerState{};
        EXPECT_TRUE(task_.wait());
    }
    fs::path create() {
        const fs::path path = folder_.outside() / "novel";
        query::CreateProject q;
        q.path = path.string();
        q.name = "novel";
        EXPECT_TRUE(send_and_await(state_, std::move(q)));
        return path;
    }
    Result<types::AssetMetadata> register_input(const std::string& input) {
        query::RegisterAsset q;
        q.input = input;
        q.asset_type = "image";
        return send_and_await(state_, std::move(q));
    }
    // The query is awaited on another task so that the test can send more queries meanwhile. The
    // lambda takes its own copy of the state, as it runs beside the test's use of state_.
    runtime::JoinHandle<Result<types::AssetMetadata>> internalize_in_background(const std::string& id) {
        return runtime::spawn([state = state_, id] { return send_and_await(state, query::InternalizeAsset{{}, id}); });
    }
    // Returning void is required by ASSERT_TRUE, which leaves the function with a plain return.
    void wait_for_server_requests(int n) {
        ASSERT_TRUE(test_support::eventually([&] { return server_.requests() >= n; })) << server_.requests();
    }
    // The order of a directory iteration is unspecified, so the result can be compared directly
    // only where one entry is expected.
    static std::vector<std::string> names_in(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        return names;
    }

    // Comes before server_, which is constructed from its outside() folder.
    ProjectFolder folder_;
    TlsServer server_;
    BrokerState state_;
    runtime::JoinHandle<void> task_;
};

TEST_F(BrokerAssets, WithoutAProjectAssetRequestsAnswerNoActiveProject) {
    const std::string expected = "No active project";
    EXPECT_EQ(register_input("a.png").error(), expected);
    EXPECT_EQ(send_and_await(state_, query::SaveImageBinary{{}, {1}, "png"}).error(), expected);
    EXPECT_EQ(send_and_await(state_, query::RenameAsset{{}, ID_A, "x"}).error(), expected);
    EXPECT_EQ(send_and_await(state_, query::InternalizeAsset{{}, ID_A}).error(), expected);
    EXPECT_EQ(
        send_and_await(state_, query::ExternalizeAsset{{}, ID_A, (folder_.outside() / "x").string(), false}).error(),
        expected);
    EXPECT_EQ(send_and_await(state_, query::ReconnectAsset{{}, ID_A, "a.png", false}).error(), expected);
    // The exception among these requests: with no project it succeeds with an empty list.
    auto trash = send_and_await(state_, query::EmptyTrash{});
    ASSERT_TRUE(trash);
    EXPECT_TRUE(trash->empty());
}

TEST_F(BrokerAssets, TheAssetRequestsWorkOnTheOpenProject) {
    const fs::path project = create();
    auto pasted = send_and_await(state_, query::SaveImageBinary{{}, {'G', 'I', 'F'}, "gif"});
    ASSERT_TRUE(pasted) << pasted.error();
    ASSERT_TRUE(send_and_await(state_, query::RenameAsset{{}, pasted->id, "扉絵"}));
    auto list = send_and_await(state_, query::LoadAssets{});
    ASSERT_TRUE(list) << list.error();
    EXPECT_NE(list->find("扉絵"), std::string::npos);

    const fs::path target = folder_.outside() / "out" / "door";
    // The target is given without an extension and the asset's own is added, so "door" becomes
    // "door.gif".
    auto moved = send_and_await(state_, query::ExternalizeAsset{{}, pasted->id, target.string(), true});
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(moved->path, target.string() + ".gif");
    auto back = send_and_await(state_, query::InternalizeAsset{{}, pasted->id});
    ASSERT_TRUE(back) << back.error();
    // Coming back in, the file keeps the stem it had outside, followed by an underscore and the
    // asset's id.
    EXPECT_EQ(back->path, "resources/door_" + pasted->id + ".gif");

    auto data = send_and_await(
        state_, query::GetAssetData{{},
                                    *types::GetAssetDataRequest::from_json(R"({"asset_id": ")" + pasted->id +
                                                                           R"(", "request_type": {"type": "Full"}})")});
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(data->mime_type, "image/gif");

    ASSERT_TRUE(send_and_await(state_, query::ReconnectAsset{{}, pasted->id, "https://example.com/a.png", true}));
    EXPECT_FALSE(fs::exists(project / back->path));  // the imported copy went with the flag
}

TEST_F(BrokerAssets, EmptyTrashThroughTheBroker) {
    const fs::path project = create();
    auto pasted = send_and_await(state_, query::SaveImageBinary{{}, {1}, "png"});
    ASSERT_TRUE(pasted);
    // Trashing is no query of its own here: the flag is set in a copy of the record, which is
    // saved whole. Emptying then answers the ids it removed and deletes the payload as well.
    types::AssetMetadata trashed = *pasted;
    trashed.is_trashed = true;
    ASSERT_TRUE(send_and_await(state_, query::SaveAsset{{}, trashed.id, trashed.to_json()}));
    auto ids = send_and_await(state_, query::EmptyTrash{});
    ASSERT_TRUE(ids) << ids.error();
    EXPECT_EQ(*ids, std::vector<std::string>{trashed.id});
    EXPECT_FALSE(fs::exists(project / trashed.path));
}

// A save sent while a download is on its way is performed at once, not after the download.
TEST_F(BrokerAssets, ADownloadDoesNotHoldOtherRequests) {
    const fs::path project = create();
    server_.route("/slow.png", [](TlsServer& s) {
        s.wait_for_release();
        return TlsServer::response(200, "OK", "slow-bytes");
    });
    auto web = register_input(server_.url("/slow.png"));
    ASSERT_TRUE(web) << web.error();
    auto pending = internalize_in_background(web->id);
    // The download must have reached the server before the save is sent; otherwise the save could
    // simply come first and the test would prove nothing.
    wait_for_server_requests(1);

    query::SaveNode save;
    save.node_id = "n1";
    save.content = *json::parse(R"({"type": "root", "content": []})");
    auto saved = send_and_await(state_, std::move(save));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(*saved);
    EXPECT_TRUE(fs::exists(project / "nodes" / "n1.json"));
    // The server has not been released yet, so a pending download here shows that the save
    // overtook it.
    EXPECT_FALSE(pending.is_finished());

    server_.release();
    // Two results are nested: the outer one tells whether the task ended properly, the inner one
    // is the broker's answer.
    auto record = pending.wait();
    ASSERT_TRUE(record);
    ASSERT_TRUE(*record) << record->error();
    EXPECT_EQ((*record)->path, "resources/web_" + web->id + ".png");
    EXPECT_EQ(folder_.read(project / (*record)->path), "slow-bytes");
    // Comparing the complete listing also shows that no partial file stays beside the finished
    // one.
    EXPECT_EQ(names_in(project / "resources"), std::vector<std::string>{"web_" + web->id + ".png"});
    // Reads the record from disk: it has gone from "web" to "relative" along with the file.
    EXPECT_EQ(assets::load_asset(project, web->id)->source, "relative");
}

TEST_F(BrokerAssets, ADownloadThatFinishesAfterTheProjectClosedIsDiscarded) {
    const fs::path project = create();
    server_.route("/slow.png", [](TlsServer& s) {
        s.wait_for_release();
        return TlsServer::response(200, "OK", "late");
    });
    auto web = register_input(server_.url("/slow.png"));
    ASSERT_TRUE(web);
    auto pending = internalize_in_background(web->id);
    wait_for_server_requests(1);
    // The close is answered while the download is still held, and only then is the server
    // released, so the bytes are certain to arrive after the project is gone.
    ASSERT_TRUE(send_and_await(state_, query::CloseProject{}));
    server_.release();
    auto record = pending.wait();
    ASSERT_TRUE(record);
    ASSERT_FALSE(*record);
    EXPECT_EQ(record->error(), "The project was closed before the download of asset " + web->id + " finished");
    EXPECT_TRUE(fs::is_empty(project / "resources"));
    // The record must stay as it was, since no local file exists for it to point to.
    EXPECT_EQ(assets::load_asset(project, web->id)->source, "web");
}

TEST_F(BrokerAssets, AFailedDownloadAnswersItsErrorAndLeavesNothing) {
    const fs::path project = create();
    // Registering succeeds although the server has nothing at this path; the 404 shows up only
    // when the asset is internalized.
    auto web = register_input(server_.url("/nothing-here.png"));
    ASSERT_TRUE(web);
    auto result = send_and_await(state_, query::InternalizeAsset{{}, web->id});
    EXPECT_EQ(result.error(), "Failed to download asset: HTTP 404 Not Found");
    EXPECT_TRUE(fs::is_empty(project / "resources"));
}

}  // namespace
