/*
 * Tests how a command call travels from its payload through argument and state resolution to the
 * body and back as a reply. The first tests call real commands on a headless backend and compare
 * whole error texts. The later ones build their own rows and hand them to app::dispatch from a
 * posted task, to check exceptions, threads, reply order and lanes. Replies may come from another
 * thread, so they are collected under a mutex and awaited with a time limit. Bodies that have to
 * wait are released through global atomic flags, which each test resets before use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "json/value.hpp"
#include "support/app_backend.hpp"
#include "support/eventually.hpp"

namespace {

using shell::headless::Reply;
using test_support::Backend;

// One call that has to be refused, with the complete text of the refusal.
struct RejectionCase {
    const char* command;
    // Keys are spelled as the page sends them, such as charsPerLine, and the error text repeats
    // that spelling.
    json::Value args;
    std::string expected;
};

class Rejections : public ::testing::TestWithParam<RejectionCase> {};

// The reply must be a plain JSON string equal to the expected text, so a changed backtick or space
// fails the case.
TEST_P(Rejections, AnswerTheExactText) {
    // Static, so cases that run in the same process share one started backend instead of starting
    // one each.
    static Backend backend;
    const auto& c = GetParam();
    Reply reply = backend.app->call(c.command, c.args);
    EXPECT_FALSE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, json::Value(c.expected));
}

// The cases cover unknown names, missing keys, wrong types and numbers out of range. The numbers
// sit just past a limit: 4294967296 is one more than a u32 holds, 2147483648 one more than an i32
// and 256 one more than a u8. An integer that does not fit is an "invalid value", while a number
// written with a fraction is an "invalid type", even 1.0 for a u64.
INSTANTIATE_TEST_SUITE_P(
    Dispatcher, Rejections,
    ::testing::Values(
        RejectionCase{"Greet", {{"name", "x"}}, "Command Greet not found"},
        RejectionCase{"greet ", {{"name", "x"}}, "Command greet  not found"},
        RejectionCase{"no_such_command", json::Value::object(), "Command no_such_command not found"},
        RejectionCase{"greet", json::Value::object(),
                      "invalid args `name` for command `greet`: command greet missing required key name"},
        RejectionCase{"greet",
                      {{"name", 5}},
                      "invalid args `name` for command `greet`: invalid type: integer `5`, expected a string"},
        RejectionCase{"greet",
                      {{"name", nullptr}},
                      "invalid args `name` for command `greet`: invalid type: null, expected a string"},
        RejectionCase{"calculate_pages",
                      {{"charCount", 1}, {"charsPerLine", -1}, {"linesPerPage", 2}},
                      "invalid args `charsPerLine` for command `calculate_pages`: invalid value: integer `-1`, "
                      "expected u32"},
        RejectionCase{"calculate_pages",
                      {{"charCount", 1}, {"charsPerLine", 1.5}, {"linesPerPage", 2}},
                      "invalid args `charsPerLine` for command `calculate_pages`: invalid type: floating point "
                      "`1.5`, expected u32"},
        RejectionCase{"calculate_pages",
                      {{"charCount", 4294967296LL}, {"charsPerLine", 1}, {"linesPerPage", 2}},
                      "invalid args `charCount` for command `calculate_pages`: invalid value: integer "
                      "`4294967296`, expected u32"},
        RejectionCase{"send_fsm_event",
                      {{"event", "LOAD_START"}},
                      "invalid args `fsmId` for command `send_fsm_event`: command send_fsm_event missing required "
                      "key fsmId"},
        RejectionCase{"send_fsm_event",
                      {{"fsmId", "app"}, {"event", "X"}, {"source", 3}},
                      "invalid args `source` for command `send_fsm_event`: invalid type: integer `3`, expected a "
                      "string"},
        RejectionCase{"close_wr_session",
                      {{"sessionId", 1}, {"endTs", 2}, {"focusSecs", 2147483648LL}},
                      "invalid args `focusSecs` for command `close_wr_session`: invalid value: integer "
                      "`2147483648`, expected i32"},
        RejectionCase{"wr_push_event",
                      {{"projectId", "p"}, {"ms", 1.0}, {"timestamp", 2}},
                      "invalid args `ms` for command `wr_push_event`: invalid type: floating point `1.0`, "
                      "expected u64"},
        RejectionCase{"save_sidebar_width",
                      {{"width", "300"}},
                      "invalid args `width` for command `save_sidebar_width`: invalid type: string \"300\", "
                      "expected f64"},
        RejectionCase{"check_node_data",
                      {{"nodeId", "n"}, {"dryRun", "yes"}},
                      "invalid args `dryRun` for command `check_node_data`: invalid type: string \"yes\", "
                      "expected a boolean"},
        RejectionCase{"cmd_save_image_binary",
                      {{"data", {1, 256}}, {"extension", "png"}},
                      "invalid args `data` for command `cmd_save_image_binary`: invalid value: integer `256`, "
                      "expected u8"},
        RejectionCase{"cmd_save_image_binary",
                      {{"data", "AAEC"}, {"extension", "png"}},
                      "invalid args `data` for command `cmd_save_image_binary`: invalid type: string \"AAEC\", "
                      "expected a sequence"},
        RejectionCase{"cmd_run_export",
                      {{"format", "txt"}, {"target", "t"}, {"targetBindId", "b"}, {"includeExportStates", {"a", 1}}},
                      "invalid args `includeExportStates` for command `cmd_run_export`: invalid type: integer `1`, "
                      "expected a string"},
        RejectionCase{"cmd_save_config_file",
                      {{"name", "x"}},
                      "invalid args `data` for command `cmd_save_config_file`: command cmd_save_config_file "
                      "missing required key data"},
        RejectionCase{"cmd_show_error_dialog",
                      {{"code", "E2004"}, {"message", "m"}},
                      "invalid args `code` for command `cmd_show_error_dialog`: unknown variant `E2004`, expected "
                      "one of `ProjectNotFound`, `ProjectAlreadyExists`, `InvalidProjectFormat`, `ProjectLocked`, "
                      "`FileNotFound`, `PermissionDenied`, `DiskFull`, `IoError`, `InternalError`, `UnknownError`"},
        RejectionCase{"cmd_show_error_dialog",
                      {{"code", 2004}, {"message", "m"}},
                      "invalid args `code` for command `cmd_show_error_dialog`: invalid type: integer `2004`, "
                      "expected string or map"},
        RejectionCase{"cmd_show_error_dialog",
                      {{"code", "IoError"}, {"message", 5}},
                      "invalid args `message` for command `cmd_show_error_dialog`: invalid type: integer `5`, "
                      "expected a string"},
        RejectionCase{"cmd_show_error_dialog",
                      {{"message", 5}},
                      "invalid args `code` for command `cmd_show_error_dialog`: command cmd_show_error_dialog "
                      "missing required key code"},
        RejectionCase{"log_batch",
                      {{"entries", json::Value::object()}},
                      "invalid args `entries` for command `log_batch`: invalid type: map, expected a sequence"},
        RejectionCase{"log_batch",
                      {{"entries", {{{"level", "info"}, {"feature", "F"}, {"message", "M"}}}}},
                      "invalid args `entries` for command `log_batch`: missing field `timestamp`"},
        RejectionCase{
            "log_batch",
            {{"entries", {{{"level", "info"}, {"code", 601}, {"feature", "F"}, {"message", "M"}, {"timestamp", 1}}}}},
            "invalid args `entries` for command `log_batch`: invalid type: integer `601`, expected "
            "string or map"},
        // Arguments are resolved in order: the first failure is the one reported.
        RejectionCase{"calculate_pages",
                      {{"charsPerLine", -1}},
                      "invalid args `charCount` for command `calculate_pages`: command calculate_pages missing "
                      "required key charCount"}));

// An absent source and a source of null must both count as no value. A number there is refused, as
// the Rejections cases show.
TEST(Dispatcher, OptionalArgumentsTreatMissingAndNullAlike) {
    Backend backend;
    // Both calls get past argument resolution to the body.
    for (json::Value args : {json::Value{{"fsmId", "app"}, {"event", "X"}},
                             json::Value{{"fsmId", "app"}, {"event", "X"}, {"source", nullptr}}}) {
        Reply reply = backend.app->call("send_fsm_event", args);
        EXPECT_TRUE(reply.ok) << args.dump();
        // The body's own answer is null, so ok is what tells success from a refusal here.
        EXPECT_EQ(reply.value, json::Value(nullptr)) << args.dump();
    }
}

TEST(Dispatcher, ExtraKeysAreIgnored) {
    Backend backend;
    Reply reply = backend.app->call("greet", {{"name", "Ann"}, {"other", {1, 2}}});
    EXPECT_TRUE(reply.ok);
    // This folder is never created, so opening it has to fail inside the command.
    const std::string folder = (backend.dir.path() / "no-project").string();
    reply = backend.app->call("cmd_open_project", {{"path", folder}, {"further", true}});
    // The error is about the settings file and not about an argument, which shows that the extra
    // key did not stop the call before its body.
    EXPECT_EQ(reply.value, json::Value("Settings file \"" + folder + "/project.json.zarn\" not found"));
}

// The command has to answer the same for an object, null, an array and raw bytes, so a payload it
// has no use for must not be turned into an error.
TEST(Dispatcher, FormatVersionWhateverThePayload) {
    Backend backend;
    for (json::Value args :
         {json::Value::object(), json::Value{{"x", 1}}, json::Value(nullptr), json::Value::array({1, 2})}) {
        Reply reply = backend.app->call("cmd_get_supported_format_version", args);
        EXPECT_TRUE(reply.ok);
        EXPECT_EQ(reply.value, json::Value("0.1.0"));
    }
    std::optional<Reply> got;
    std::mutex m;
    std::condition_variable cv;
    // The bytes payload goes through invoke, which hands the reply to a callback instead of
    // returning it.
    backend.app->invoke("cmd_get_supported_format_version", shell::Payload(std::vector<std::uint8_t>{1, 2}),
                        [&](Reply r) {
                            std::lock_guard lock(m);
                            got = r;
                            cv.notify_all();
                        });
    // The lock is taken only after invoke has returned, so a callback that runs at once can still
    // get it. The predicate covers a reply that came before the wait began.
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.has_value(); });
    // An empty value here means that the ten seconds ran out without a reply.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value, json::Value("0.1.0"));
}

// Raw bytes have no keys to look up, so the first argument fails with a text that names the bytes
// payload instead of reporting a missing key.
TEST(Dispatcher, BytesPayloadFailsTheFirstArgument) {
    Backend backend;
    std::optional<Reply> got;
    std::mutex m;
    std::condition_variable cv;
    backend.app->invoke("greet", shell::Payload(std::vector<std::uint8_t>{1}), [&](Reply r) {
        std::lock_guard lock(m);
        got = r;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.has_value(); });
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->ok);
    EXPECT_EQ(got->value,
              json::Value("invalid args `name` for command `greet`: command greet expected a value for key name "
                          "but the IPC call used a bytes payload"));
}

// Calls commands on a shell that had only the invoke handler installed. The error has to name the
// handler's own parameter as well as the command, which helps to find the state that was not set
// up.
TEST(Dispatcher, UnmanagedStateNamesTheParameterAndTheCommand) {
    test_support::TempDir dir;
    auto bare = shell::headless::HeadlessShell::create(test_support::app_paths_in(dir.path()));
    app::install_invoke_handler(*bare);  // no managed states at all
    Reply reply = bare->call("get_recent_projects");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value,
              json::Value("state not managed for field `state` on command `get_recent_projects`. You must call "
                          "`.manage()` before using this command"));
    // Each handler names its own parameter for the state that is missing first.
    struct Unmanaged {
        const char* command;
        json::Value args;
        // The name expected in the error; it differs between handlers, for example state and
        // projectState.
        const char* parameter;
    };
    // The folder need not exist, because these calls must fail before a body could look at it.
    const std::string folder = (dir.path() / "no-project").string();
    const Unmanaged rows[] = {
        {"cmd_open_project", {{"path", folder}}, "state"},
        {"cmd_create_sampleproject", {{"path", folder}}, "state"},
        {"cmd_close_project", json::Value::object(), "state"},
        {"cmd_search_project", {{"query", "猫"}}, "projectState"},
    };
    for (const auto& [command, args, parameter] : rows)
        EXPECT_EQ(bare->call(command, args).value,
                  json::Value(fmt::format("state not managed for field `{}` on command `{}`. You must call "
                                          "`.manage()` before using this command",
                                          parameter, command)));
    // Arguments come first: a bad argument is reported before the missing state.
    reply = bare->call("add_to_recent", {{"name", "A"}});
    EXPECT_EQ(reply.value,
              json::Value(
                  "invalid args `path` for command `add_to_recent`: command add_to_recent missing required key path"));
    // There is no Backend here to do this in its destructor, so the shell is stopped by hand while
    // dir still exists.
    bare->shut_down();
}

// Rows made up for the tests, run through the same dispatch path.
Result<json::Value> throwing_body(ipc::Call&) { throw std::runtime_error("boom"); }

// The row's body has no captures, so the test signals it through this global. It is atomic because
// the reply callback sets it while the body may be polling on another thread.
std::atomic<bool> release_slow{false};
Result<json::Value> slow_body(ipc::Call&) {
    // Done once the fast one has answered (or, if that never happens, after a while anyway).
    test_support::eventually([] { return release_slow.load(); });
    return json::Value("slow");
}
Result<json::Value> fast_body(ipc::Call&) { return json::Value("fast"); }
// Answers true on the main thread and false elsewhere, so the reply itself tells where the body
// ran.
Result<json::Value> thread_body(ipc::Call& call) { return json::Value(call.app().on_main_thread()); }

// An exception from a body must become an error reply in both modes, and must not leave the caller
// waiting.
TEST(Dispatcher, ABodyThatThrowsAnswersAnError) {
    Backend backend;
    for (auto mode : {ipc::Mode::Sync, ipc::Mode::Async}) {
        ipc::CommandRow row{"throws", mode, {}, throwing_body};
        // Shared by the responder and the PendingReply below, so whichever finishes last keeps it
        // alive.
        auto state = std::make_shared<shell::headless::PendingReply::State>();
        // Dispatching from a posted task puts the call where the shell runs its own work, not on
        // the test's thread.
        backend.app->post([&, state] {
            shell::Invocation inv{"throws", json::Value::object(),
                                  shell::Responder("throws", [state](bool ok, json::Value v) {
                                      std::lock_guard lock(state->mutex);
                                      // The reply is stored under the lock before the
                                      // notification, so a woken waiter finds it complete.
                                      state->reply = Reply{"throws", ok, std::move(v)};
                                      state->ready.notify_all();
                                  })};
            app::dispatch(row, *backend.app, inv);
        });
        auto reply = shell::headless::PendingReply(state).wait();
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->ok);
        // The text joins the row's name, "throws", with the exception's message, "boom".
        EXPECT_EQ(reply->value, json::Value("Command throws failed: boom"));
    }
}

// Sends the same body through a Sync row and an Async row, so only the mode can account for
// different answers.
TEST(Dispatcher, SyncRunsOnTheUiThreadAsyncOnATask) {
    Backend backend;
    // Static rows outlive the dispatched work, which may still refer to them from a task.
    static const ipc::CommandRow sync_row{"where_sync", ipc::Mode::Sync, {}, thread_body};
    static const ipc::CommandRow async_row{"where_async", ipc::Mode::Async, {}, thread_body};
    for (const auto* row : {&sync_row, &async_row}) {
        auto state = std::make_shared<shell::headless::PendingReply::State>();
        backend.app->post([&, row, state] {
            shell::Invocation inv{std::string(row->name), json::Value::object(),
                                  shell::Responder(std::string(row->name), [state](bool ok, json::Value v) {
                                      std::lock_guard lock(state->mutex);
                                      // The name is left empty because only the value is compared.
                                      state->reply = Reply{"", ok, std::move(v)};
                                      state->ready.notify_all();
                                  })};
            app::dispatch(*row, *backend.app, inv);
        });
        auto reply = shell::headless::PendingReply(state).wait();
        ASSERT_TRUE(reply);
        // The comparison gives true for the Sync row and false for the Async one, which are the
        // answers thread_body should give.
        EXPECT_EQ(reply->value, json::Value(row->mode == ipc::Mode::Sync)) << row->name;
    }
}

// The slow call is dispatched first but cannot finish until a reply has arrived. If async calls
// ran one after another, the slow one would give up waiting and answer first, and the final
// comparison would fail.
TEST(Dispatcher, AsyncRepliesComeInTheOrderTheyFinish) {
    Backend backend;
    static const ipc::CommandRow slow{"slow_one", ipc::Mode::Async, {}, slow_body};
    static const ipc::CommandRow fast{"fast_one", ipc::Mode::Async, {}, fast_body};
    // The flag is global and may still be set from an earlier run of this test in the same
    // process.
    release_slow = false;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> order;
    for (const auto* row : {&slow, &fast}) {
        // row is captured by value because the loop moves on without waiting, so a reference could
        // show the next row, or none, by the time the task runs.
        backend.app->post([&, row] {
            shell::Invocation inv{std::string(row->name), json::Value::object(),
                                  shell::Responder(std::string(row->name), [&](bool, json::Value v) {
                                      std::lock_guard lock(m);
                                      order.push_back(v.get<std::string>());
                                      cv.notify_all();
                                      // The first reply of either call opens the gate. With the
                                      // expected order that is "fast", and slow_body then returns.
                                      if (order.size() == 1) release_slow = true;
                                  })};
            app::dispatch(*row, *backend.app, inv);
        });
    }
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(60), [&] { return order.size() == 2; });
    // If the wait ran out, order holds fewer than two entries and this comparison fails, so the
    // wait's result need not be checked.
    EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
}

}  // namespace

namespace {

// A lane whose first call holds it until released, leaving the order or not, and a second call
// that answers the time it was dated by.
std::atomic<bool> release_first{false};
// Keeps its place in the lane until the test sets release_first, or until the polling gives up.
Result<json::Value> holding_body(ipc::Call&) {
    test_support::eventually([] { return release_first.load(); });
    return json::Value("first");
}
Result<json::Value> leaving_body(ipc::Call& call) {
    // Leaving comes before the wait, so the next call of the lane may start while this one is
    // still running. The answer is the same as that of holding_body, which leaves the place in the
    // lane as the only difference.
    call.leave_order();
    return holding_body(call);
}
// Reports the arrival time in whole milliseconds since the epoch, to be compared with a
// system_clock time taken by the test.
Result<json::Value> dated_body(ipc::Call& call) {
    return json::Value(
        std::chrono::duration_cast<std::chrono::milliseconds>(call.arrived_at().time_since_epoch()).count());
}
// Ignores the payload and gives the same key each time, so the rows that use it share one lane.
std::optional<std::string> one_lane(const shell::Payload&) { return "lane"; }

// Runs two rounds, each with a blocking call followed by a dated one. In the first round the dated
// call must wait for the blocking call to end; in the second it may go ahead once that call has
// left the lane. In both, its date must be the time of arrival and not the time its body started.
TEST(Dispatcher, ACallOfALaneIsDatedWhenItArrivesAndRunsOnceTheCallBeforeItEndsOrLeaves) {
    Backend backend;
    static const ipc::CommandRow holding{"holding", ipc::Mode::Async, {}, holding_body, one_lane};
    static const ipc::CommandRow leaving{"leaving", ipc::Mode::Async, {}, leaving_body, one_lane};
    static const ipc::CommandRow dated{"dated", ipc::Mode::Async, {}, dated_body, one_lane};
    for (const auto* first : {&holding, &leaving}) {
        // Closed again for each round, since the round before left it open and the blocking call
        // would return at once.
        release_first = false;
        std::mutex m;
        std::condition_variable cv;
        std::vector<json::Value> answers;
        std::atomic<bool> dispatched{false};
        // One task dispatches both calls, which fixes their order of arrival: the blocking one,
        // then the dated one.
        backend.app->post([&, first] {
            for (const auto* row : {first, &dated}) {
                shell::Invocation inv{std::string(row->name), json::Value::object(),
                                      shell::Responder(std::string(row->name), [&](bool, json::Value v) {
                                          std::lock_guard lock(m);
                                          answers.push_back(std::move(v));
                                          cv.notify_all();
                                      })};
                app::dispatch(*row, *backend.app, inv);
            }
            dispatched = true;
        });
        // Both calls must have arrived before the time below is taken, or the comparison of dates
        // would mean nothing.
        ASSERT_TRUE(test_support::eventually([&] { return dispatched.load(); }));
        // Keeps the arrival clearly earlier than released, as both are cut to whole milliseconds.
        // With an arrival at 1000, released is about 1050.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Taken before the gate opens. In the holding round the dated body cannot start until
        // later, so a date taken at its start would not be less than released and would fail the
        // last check.
        const auto released =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        std::unique_lock lock(m);
        if (first == &leaving) {
            // The second call answers while the first still holds on.
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return answers.size() == 1; }));
            // A number can only come from dated_body, because the blocking call answers with a
            // string. It has therefore overtaken the call that still waits.
            EXPECT_TRUE(answers[0].is_number()) << answers[0].dump();
        }
        // Setting the flag with the lock held is fine, as the blocking body reads only the flag;
        // the wait below frees the lock for the reply callback.
        release_first = true;
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return answers.size() == 2; }));
        // The order of answers depends on the round: "first" and then the date when holding, the
        // date and then "first" when leaving.
        const auto& date = first == &leaving ? answers[0] : answers[1];
        EXPECT_EQ(answers[first == &leaving ? 1 : 0], json::Value("first")) << first->name;
        ASSERT_TRUE(date.is_number()) << date.dump();
        // Strictly less, which the pause above makes possible even with times in whole
        // milliseconds.
        EXPECT_LT(date.get<std::int64_t>(), released) << first->name;
    }
}

}  // namespace
