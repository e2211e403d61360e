// The flow log and the aggregation request through ov-ipc, as the web UI calls them.
#include <gtest/gtest.h>

#include <set>

#include "support/ov_ipc.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::invoke;
using test_support::run_ov_ipc;
using test_support::TempDir;

// The second call passes an argument the command does not know, which must change nothing.
TEST(BackgroundCommands, FlowLogsStartEmpty) {
    TempDir dir;
    auto run = run_ov_ipc(dir.path(), {invoke("get_flow_logs"), invoke("get_flow_logs", {{"ignored", 1}})});
    EXPECT_EQ(run.status, 0);
    auto replies = run.replies("get_flow_logs");
    ASSERT_EQ(replies.size(), 2u);
    for (const auto& reply : replies)
        EXPECT_EQ(reply, (json::Value{{"reply", "get_flow_logs"}, {"ok", json::Value::array()}}));
}

TEST(BackgroundCommands, AggregationNeedsATextProjectId) {
    TempDir dir;
    // Each pair holds the arguments and the part of the reply that differs, "ok" or "err". Only
    // the type of the id is checked, so an empty string is queued too. A payload of the wrong
    // shape, even null, reaches the command and gets its own message; only a missing "payload" key
    // gives the longer argument error.
    const std::vector<std::pair<json::Value, json::Value>> cases = {
        {{{"payload", {{"project_id", "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"}}}}, {{"ok", "aggregation_queued"}}},
        {{{"payload", {{"project_id", ""}, {"other", json::Value::array()}}}}, {{"ok", "aggregation_queued"}}},
        {{{"payload", {{"project_id", 7}}}}, {{"err", "project_id required"}}},
        {{{"payload", {{"project_id", nullptr}}}}, {{"err", "project_id required"}}},
        {{{"payload", json::Value::object()}}, {{"err", "project_id required"}}},
        {{{"payload", json::Value::array({"project_id"})}}, {{"err", "project_id required"}}},
        {{{"payload", "project_id"}}, {{"err", "project_id required"}}},
        {{{"payload", nullptr}}, {{"err", "project_id required"}}},
        {json::Value::object(),
         {{"err",
           "invalid args `payload` for command `background_run_aggregation`: command "
           "background_run_aggregation missing required key payload"}}},
    };
    std::vector<json::Value> script;
    for (const auto& [args, reply] : cases) script.push_back(invoke("background_run_aggregation", args));
    auto run = run_ov_ipc(dir.path(), script);
    auto replies = run.replies("background_run_aggregation");
    // Checked first, so that a lost reply shows up as a wrong count.
    ASSERT_EQ(replies.size(), cases.size());
    // Asynchronous commands may answer out of order: compare as multisets.
    std::multiset<std::string> got, want;
    // Equal replies must be counted, not merged: six cases expect the same "project_id required"
    // and two the same "aggregation_queued". Each expected reply is the common "reply" key plus
    // the case's own part, compared in dumped form.
    for (const auto& [args, answer] : cases) {
        json::Value expected = {{"reply", "background_run_aggregation"}};
        for (const auto& [key, value] : answer.items()) expected[key] = value;
        want.insert(expected.dump());
    }
    for (const auto& reply : replies) got.insert(reply.dump());
    EXPECT_EQ(got, want);
}

}  // namespace
