// Background jobs: the permit limit, cancellation, the events on the caller's channel and
// the lines in the real log file.
#include "background/task_manager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "background/task_event.hpp"
#include "json/write.hpp"
#include "support/eventually.hpp"
#include "support/process_log.hpp"
#include "support/recording_task_channel.hpp"

namespace {

using background::BackgroundTaskManager;
using background::TaskEvent;
using test_support::eventually;
using test_support::RecordingTaskChannel;
namespace te = background::task_event;

TEST(TaskEvent, WritesEachVariant) {
    // Progress is written in the shortest form that suits a float, so 0.1F gives 0.1 without stray
    // digits, and 1.0F keeps its decimal point. JSON has no NaN or infinity, so both become null.
    // Cancelled carries no data and leaves the payload key out.
    const std::vector<std::pair<TaskEvent, std::string>> cases = {
        {te::Started{"id-1", "export"}, R"({"type":"Started","payload":{"task_id":"id-1","name":"export"}})"},
        {te::Progress{0.5F, "x"}, R"({"type":"Progress","payload":{"progress":0.5,"message":"x"}})"},
        {te::Progress{0.1F, "tenth"}, R"({"type":"Progress","payload":{"progress":0.1,"message":"tenth"}})"},
        {te::Progress{1.0F, ""}, R"({"type":"Progress","payload":{"progress":1.0,"message":""}})"},
        {te::Progress{std::numeric_limits<float>::quiet_NaN(), "n"},
         R"({"type":"Progress","payload":{"progress":null,"message":"n"}})"},
        {te::Progress{std::numeric_limits<float>::infinity(), "i"},
         R"({"type":"Progress","payload":{"progress":null,"message":"i"}})"},
        {te::Data{json::Value{{"rows", 3}, {"ids", {1, 2}}}},
         R"({"type":"Data","payload":{"data":{"rows":3,"ids":[1,2]}}})"},
        {te::Success{"Task completed successfully"},
         R"({"type":"Success","payload":{"message":"Task completed successfully"}})"},
        {te::Error{"disk full"}, R"({"type":"Error","payload":{"message":"disk full"}})"},
        {te::Cancelled{}, R"({"type":"Cancelled"})"},
    };
    for (const auto& [event, text] : cases) EXPECT_EQ(json::to_compact(background::to_json(event)), text);
}

// Five jobs compete for four permits and block on a shared gate, so the number inside the job body
// at one time can be observed.
TEST(BackgroundTaskManager, FourOfFiveJobsWorkAtOnce) {
    BackgroundTaskManager manager(4);
    std::atomic<int> working{0};
    std::atomic<int> most{0};
    std::atomic<int> done{0};
    runtime::CancellationToken gate;
    for (int i = 0; i < 5; ++i)
        manager.spawn(fmt::format("job {}", i), nullptr, [&](const runtime::CancellationToken&, const auto&) {
            const int now = ++working;
            // Raises most to now without losing a higher value from another thread. A failed
            // exchange reloads seen: with now 3 and seen 2, if another job stores 4 first, seen
            // becomes 4 and the loop ends.
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
            gate.wait();
            --working;
            ++done;
            return Result<void>();
        });
    // The register includes the job that is still waiting for a permit, so it holds 5 while only 4
    // work.
    EXPECT_EQ(manager.registered(), 5u);
    ASSERT_TRUE(eventually([&] { return working.load() == 4; }));
    // The gate stays open once cancelled, so the fifth job passes straight through when it gets
    // its permit.
    gate.cancel();
    ASSERT_TRUE(eventually([&] { return done.load() == 5; }));
    // Each job lowers working before it returns and gives up its permit, so the fifth cannot push
    // the peak to 5.
    EXPECT_EQ(most.load(), 4);
    // A job leaves the register after its body has returned, so done can reach 5 slightly earlier.
    EXPECT_TRUE(eventually([&] { return manager.registered() == 0; }));
}

// Covers the three ways a job can end by itself: success, a returned error and an exception.
TEST(BackgroundTaskManager, ReportsSuccessAndErrorsOnTheChannelAndInTheLog) {
    const test_support::LogMark log_mark;
    BackgroundTaskManager manager(4);
    auto ok_channel = std::make_shared<RecordingTaskChannel>();
    auto bad_channel = std::make_shared<RecordingTaskChannel>();
    auto throw_channel = std::make_shared<RecordingTaskChannel>();
    const auto ok = manager.spawn("tidy", ok_channel, [](const auto&, const auto& channel) {
        (void)channel->send(background::to_json(te::Progress{0.5F, "half"}));
        return Result<void>();
    });
    const auto bad =
        manager.spawn("fetch", bad_channel, [](const auto&, const auto&) { return Result<void>(err("no network")); });
    const auto thrown = manager.spawn("parse", throw_channel, [](const auto&, const auto&) -> Result<void> {
        throw std::runtime_error("bad input");
    });
    // The messages and the log are read below without more polling, so a job must leave the
    // register only after its last event and log line are out.
    ASSERT_TRUE(eventually([&] { return manager.registered() == 0; }));

    EXPECT_EQ(ok.size(), 36u);
    // A set drops duplicates, so a size of 3 means that the ids all differ.
    EXPECT_EQ((std::set<std::string>{ok, bad, thrown}).size(), 3u);
    // The manager's Started comes before anything the job sends, and its Success comes after. The
    // doubled braces are fmt escapes for single ones.
    EXPECT_EQ(
        ok_channel->messages(),
        (std::vector<std::string>{fmt::format(R"({{"type":"Started","payload":{{"task_id":"{}","name":"tidy"}}}})", ok),
                                  R"({"type":"Progress","payload":{"progress":0.5,"message":"half"}})",
                                  R"({"type":"Success","payload":{"message":"Task completed successfully"}})"}));
    EXPECT_EQ(bad_channel->messages().back(), R"({"type":"Error","payload":{"message":"no network"}})");
    // An exception takes the same route as a returned error, with its what() text as the message.
    EXPECT_EQ(throw_channel->messages().back(), R"({"type":"Error","payload":{"message":"bad input"}})");

    const auto log = log_mark.text();
    for (const auto& line : {
             fmt::format("[INF140] [TaskManager] Task started: tidy (ID: {})\n", ok),
             fmt::format("[INF142] [TaskManager] Task success: tidy (ID: {})\n", ok),
             fmt::format("[ERR143] [TaskManager] Task error: fetch (ID: {}) - no network\n", bad),
             fmt::format("[ERR143] [TaskManager] Task error: parse (ID: {}) - bad input\n", thrown),
         })
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// The job returns an error, but since its token was cancelled the outcome is reported as Cancelled
// and the text "stopped" is not sent as an Error.
TEST(BackgroundTaskManager, AJobFailingAfterCancelAllIsReportedCancelled) {
    const test_support::LogMark log_mark;
    BackgroundTaskManager manager(4);
    manager.cancel_all();  // nothing registered: nothing logged
    EXPECT_EQ(log_mark.text().find("System cancelling"), std::string::npos);

    auto channel = std::make_shared<RecordingTaskChannel>();
    std::atomic<bool> ended{false};
    const auto id = manager.spawn("aggregate", channel, [&](const runtime::CancellationToken& cancel, const auto&) {
        cancel.wait();
        ended = true;
        return Result<void>(err("stopped"));
    });
    manager.cancel_all();
    // cancel_all empties the register at once, without waiting for the job to return. An empty
    // register therefore does not mean here that the job has ended, and the checks below poll for
    // its closing event.
    EXPECT_EQ(manager.registered(), 0u);
    ASSERT_TRUE(eventually([&] { return channel->messages().size() == 2; }));
    EXPECT_EQ(channel->messages().back(), R"({"type":"Cancelled"})");
    // Polled separately, because the log line may arrive after the event on the channel.
    ASSERT_TRUE(eventually([&] {
        return log_mark.text().find(fmt::format("[WRN144] [TaskManager] Task cancelled: aggregate (ID: {})\n", id)) !=
               std::string::npos;
    }));
    EXPECT_NE(log_mark.text().find(
                  fmt::format("[INF144] [TaskManager] System cancelling all tasks: aggregate (ID: {})\n", id)),
              std::string::npos);

    // The manager goes on taking jobs.
    auto after = std::make_shared<RecordingTaskChannel>();
    // A job spawned after cancel_all is not affected by it and sends its usual two events, Started
    // and Success.
    manager.spawn("later", after, [](const auto&, const auto&) { return Result<void>(); });
    EXPECT_TRUE(eventually([&] { return after->messages().size() == 2; }));
}

}  // namespace
