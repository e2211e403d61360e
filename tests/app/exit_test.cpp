// Leaving the application through ov-ipc: the orderly exit with UIs that answer, never answer
// or answer twice, the close request, quit requests, what every way out waits for, files
// opened, Clear All Data and a start with a path.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "init/init.hpp"
#include "statistics_db/pool.hpp"
#include "support/app_paths.hpp"
#include "support/ov_ipc.hpp"
#include "support/project_folder.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::invoke;
using test_support::OvIpcRun;
using test_support::run_ov_ipc;
using test_support::TempDir;
using test_support::wait_for;

// Put after an invoke whose result later lines build on, as when a project must be open before the
// quit that follows.
const json::Value AWAIT = {{"await", true}};

// The app machine walked to Main, each event applied before the next is sent.
std::vector<json::Value> to_main() {
    std::vector<json::Value> script;
    // The counts given to wait_for run from the start of the process, not from the last wait. The
    // count begins at 1 because the machine's own start is already one change, so the first event
    // waits for change 2 and the sixth for change 7.
    int n = 1;
    for (const char* event :
         {"LANGUAGE_SELECTED", "SKIN_SELECTED", "LEGAL_ACCEPTED", "INIT_SUCCESS", "UPDATER_DONE", "RESTORE_DONE"}) {
        script.push_back(invoke("send_fsm_event", {{"fsmId", "app"}, {"event", event}}));
        script.push_back(wait_for("fsm-state-changed:app", ++n));
    }
    return script;
}

// Expects a script that has already reached Main, as to_main() leaves it. The script is taken by
// value, so the caller's copy stays as it was.
std::vector<json::Value> with_open_project(std::vector<json::Value> script) {
    script.push_back(invoke("send_fsm_event", {{"fsmId", "project_io"}, {"event", "LOAD_START"}}));
    // Change 1 of project_io is its start, so the change caused by LOAD_START is number 2.
    script.push_back(wait_for("fsm-state-changed:project_io", 2));
    script.push_back(invoke("send_fsm_event", {{"fsmId", "project_io"}, {"event", "LOAD_SUCCESS"}}));
    // The wait is on the editor machine, not on project_io: its first change shows that the opened
    // project has reached the machines that depend on it. A test that then drives the editor has
    // to count from 2.
    script.push_back(wait_for("fsm-state-changed:editor"));
    return script;
}

// The state changes and the exit-related events after the first "trigger-auto-save".
std::vector<std::string> exit_events(const OvIpcRun& run) {
    std::vector<std::string> out;
    bool exiting = false;
    for (const auto& line : run.with_key("event")) {
        const std::string name = line["event"];
        // The flag is set before the filter below runs, so the first "trigger-auto-save" is itself
        // the first entry of the result, and the changes of the walk to Main are left out.
        exiting = exiting || name == "trigger-auto-save";
        // A state change shows up under the bare name, with the machine in its payload, and under
        // a name with the machine's id as suffix. Dropping the suffixed ones keeps one entry per
        // change.
        if (!exiting || name.starts_with("fsm-state-changed:")) continue;
        const auto& p = line["payload"];
        // A change becomes one string, such as "fsm-state-changed app Main>Exiting". An event
        // whose payload has no fsm_id, such as "project-io-closed", is kept by name alone.
        out.push_back(p.is_object() && p.contains("fsm_id")
                          ? name + " " + p["fsm_id"].get<std::string>() + " " + p["from"].get<std::string>() + ">" +
                                p["to"].get<std::string>()
                          : name);
    }
    return out;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search moves on by one character, so overlapping matches count too: "aa" is found twice
    // in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// True if each part is found at or after the place where the one before it begins. Other text may
// lie between them, and an empty list is in order. How often a part occurs is not checked here;
// count_of does that.
bool in_order(const std::string& text, const std::vector<std::string>& parts) {
    std::size_t at = 0;
    for (const auto& part : parts) {
        at = text.find(part, at);
        if (at == std::string::npos) return false;
    }
    return true;
}

TEST(OrderlyExit, WithAnOpenProjectAndAUiThatAnswersTwice) {
    TempDir dir;
    auto script = with_open_project(to_main());
    // Both the answer and the exit call come twice. The repeats must start nothing new: the checks
    // below expect one exit line, one save request and one pass through the machines.
    script.insert(script.end(),
                  {invoke("cmd_begin_app_exit"), wait_for("trigger-auto-save"), json::Value{{"emit", "auto-save-done"}},
                   json::Value{{"emit", "auto-save-done"}}, invoke("cmd_begin_app_exit")});
    auto run = run_ov_ipc(dir.path(), script);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.with_key("exit"), (std::vector<json::Value>{{{"exit", 0}}}));
    // The second call answers at once; the first never does, the process ends inside it.
    EXPECT_EQ(run.replies("cmd_begin_app_exit"),
              (std::vector<json::Value>{{{"reply", "cmd_begin_app_exit"}, {"ok", nullptr}}}));
    // The whole list is compared, so an extra or missing change fails as well as a wrong order.
    // The app leaves Main first, project_io goes to Closing, the machines that live with the
    // project stop, and only then does it reach Closed.
    EXPECT_EQ(exit_events(run), (std::vector<std::string>{
                                    "trigger-auto-save",
                                    "fsm-state-changed app Main>Exiting",
                                    "fsm-state-changed ui_panel Main>stopped",
                                    "fsm-state-changed project_io Opened>Closing",
                                    "fsm-state-changed editor Idle>stopped",
                                    "fsm-state-changed auto_export Inactive>stopped",
                                    "fsm-state-changed project_io Closing>Closed",
                                    "project-io-closed",
                                }));
    EXPECT_TRUE(
        in_order(run.all_output,
                 {"[Exit] C++ backend orchestrating the exit sequence...", "[Exit] Requesting frontend auto-save...",
                  "[Exit] Frontend auto-save completed", "[Exit] app → Exiting", "[Exit] project_io → Closing",
                  "[Exit] project_io → Closed", "Graceful shutdown initiated...", "Graceful shutdown complete.",
                  "[Exit] All clear. Exiting process."}))
        << run.all_output;
    // One exit sequence gives 2 matches, one for each place the log is written to; a second
    // sequence would make it 4.
    EXPECT_EQ(count_of(run.all_output, "[Exit] C++ backend orchestrating"), 2u);  // terminal and file
}

TEST(OrderlyExit, WithoutAProjectAndAUiThatNeverAnswers) {
    TempDir dir;
    auto script = to_main();
    // Nothing is emitted after this call, so the exit can go on only by its own 5 second limit.
    script.push_back(invoke("cmd_begin_app_exit"));
    auto run = run_ov_ipc(dir.path(), script);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.with_key("exit").size(), 1u);
    // Without an open project there is no project_io change, no editor or auto_export to stop and
    // no "project-io-closed".
    EXPECT_EQ(exit_events(run), (std::vector<std::string>{"trigger-auto-save", "fsm-state-changed app Main>Exiting",
                                                          "fsm-state-changed ui_panel Main>stopped"}));
    EXPECT_TRUE(in_order(run.all_output, {"[Exit] Frontend auto-save timed out after 5s", "[Exit] app → Exiting",
                                          "[Exit] All clear. Exiting process."}))
        << run.all_output;
    EXPECT_EQ(run.all_output.find("[Exit] project_io"), std::string::npos);
}

TEST(OrderlyExit, AtTheStartScreensSendsNoMachineEvent) {
    TempDir dir;
    // The app machine is not walked to Main here, so the exit comes while it is still in its early
    // states. Only the save request may appear, with no change of state after it.
    auto run = run_ov_ipc(dir.path(), {invoke("cmd_begin_app_exit"), wait_for("trigger-auto-save"),
                                       json::Value{{"emit", "auto-save-done"}}});
    EXPECT_EQ(run.with_key("exit").size(), 1u);
    EXPECT_EQ(exit_events(run), std::vector<std::string>{"trigger-auto-save"});
    EXPECT_EQ(run.all_output.find("[Exit] app"), std::string::npos);
    // project_io has not started: it counts as Closed, nothing to wait for.
    EXPECT_EQ(run.all_output.find("[Exit] project_io wait timed out"), std::string::npos) << run.all_output;
}

TEST(ExitRequests, ClosingTheMainWindowAsksTheUiAndKeepsRunning) {
    TempDir dir;
    // Two windows are closed but one event is expected, so only "main" may raise the request. The
    // greet call afterwards shows that the process still answers.
    auto run = run_ov_ipc(dir.path(), {json::Value{{"close_window", "main"}}, json::Value{{"close_window", "other"}},
                                       invoke("greet", {{"name", "a"}}), AWAIT});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.events("app-exit-requested"),
              (std::vector<json::Value>{{{"event", "app-exit-requested"}, {"payload", nullptr}}}));
    // The run ends because its script is used up, and that writes no exit line; one here would
    // mean that closing the window had ended the process.
    EXPECT_TRUE(run.with_key("exit").empty());
    EXPECT_EQ(run.replies("greet").size(), 1u);
}

TEST(ExitRequests, OneOrTwoQuitRequestsShutDownOnceAndExit) {
    for (int quits : {1, 2}) {
        SCOPED_TRACE(quits);
        TempDir dir;
        // Holds one or two equal quit lines, sent with nothing between them, so the second can
        // arrive while the first is still being handled.
        std::vector<json::Value> script(quits, json::Value{{"quit", true}});
        script.push_back(json::Value{{"wait_ms", 3000}});  // the exit ends the run before this
        auto run = run_ov_ipc(dir.path(), script);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.with_key("exit"), (std::vector<json::Value>{{{"exit", 0}}}));
        EXPECT_TRUE(
            in_order(run.all_output, {"[Shutdown] Cancelling all active BT trees...", "Graceful shutdown initiated...",
                                      "Graceful shutdown complete.", "[Shutdown] All clear. Exiting."}))
            << run.all_output;
        // The expected count is 2 for one quit and for two: one shutdown, logged in two places. A
        // second shutdown would give 4.
        EXPECT_EQ(count_of(run.all_output, "Graceful shutdown initiated..."), 2u);  // terminal and file
        EXPECT_EQ(count_of(run.all_output, "[Shutdown] All clear. Exiting."), 2u);
    }
}

// A project created in the run's folder and opened, as the page opens one.
std::vector<json::Value> opening_a_project(const TempDir& dir) {
    const auto project = dir / "novel";
    EXPECT_TRUE(init::create_project(project, "novel"));
    return {invoke("cmd_open_project", {{"path", project.string()}}), AWAIT};
}

// Only a live page that shows a project has words to save: with none on show (the welcome
// view) or no page left, the quit asks nothing and goes on at once.
TEST(ExitRequests, AQuitAsksForASaveOnlyALivePageThatShowsAProject) {
    const struct {
        const char* name;
        bool page_alive, project_open;
    } cases[] = {{"a project on show", true, true},
                 {"the welcome view", true, false},
                 {"no page, a project open", false, true},
                 {"no page", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<json::Value> script;
        if (c.project_open) script = opening_a_project(dir);
        // The state of the page is set before the quit is sent, because the quit decides by it
        // whether to ask for a save.
        script.insert(script.end(), {{{"page_alive", c.page_alive}}, {{"quit", true}}});
        const bool asks = c.page_alive && c.project_open;
        // The wait is added only where a request is due. In the other three cases no such event
        // comes, and the script would stand waiting for it.
        if (asks) script.insert(script.end(), {wait_for("trigger-auto-save"), json::Value{{"emit", "auto-save-done"}}});
        script.push_back(json::Value{{"wait_ms", 10000}});  // the exit ends the run before this
        auto run = run_ov_ipc(dir.path(), script);
        EXPECT_EQ(run.with_key("exit"), (std::vector<json::Value>{{{"exit", 0}}}));
        EXPECT_EQ(run.events("trigger-auto-save").size(), asks ? 1u : 0u);
        // The log must agree with the events: the request line is there exactly when the page was
        // asked.
        EXPECT_EQ(run.all_output.find("[Exit] Requesting frontend auto-save...") != std::string::npos, asks)
            << run.all_output;
        EXPECT_TRUE(in_order(run.all_output,
                             {"[Shutdown] Cancelling all active BT trees...", "[Shutdown] All clear. Exiting."}))
            << run.all_output;
    }
}

// The page's answer to the exit's save decides: a failed save holds the exit back (the process
// goes on, and a later exit goes through once the words are saved); saved, an older page's
// answer without the field, or the writer's "quit anyway" let it go on.
TEST(ExitRequests, AFailedSaveOfThePageHoldsEveryExitBackUntilTheWriterQuitsAnyway) {
    const json::Value failed = {{"saved", false}, {"error", "Cannot write \"nodes/a.json\": No space left on device"}};
    const std::vector<std::pair<const char*, json::Value>> answers = {
        {"saved", {{"saved", true}, {"error", nullptr}}},
        {"an answer that says nothing of the save", nullptr},
        {"failed, quit anyway", {{"saved", false}, {"error", "No space left on device"}, {"quit_anyway", true}}},
        {"failed", failed},
    };
    const std::vector<std::pair<const char*, json::Value>> ways = {
        {"orderly exit", invoke("cmd_begin_app_exit")},
        {"quit request", {{"quit", true}}},
    };
    for (const auto& [way, leave] : ways) {
        for (const auto& [name, answer] : answers) {
            SCOPED_TRACE(std::string(way) + ", " + name);
            // The whole answer is compared, not just its "saved" field. "failed, quit anyway" also
            // has saved false, yet it differs from this value and so counts as not held.
            const bool held = answer == failed;
            TempDir dir;
            auto script = opening_a_project(dir);
            script.insert(script.end(), {{{"page_alive", true}},
                                         leave,
                                         wait_for("trigger-auto-save"),
                                         {{"emit", "auto-save-done"}, {"payload", answer}}});
            // The pause gives an exit that was wrongly let through time to end the run, and the
            // reply to greet then proves the process is alive. The same way out is tried again and
            // answered with saved true, or the run would never reach its exit line. The second
            // wait asks for number 2 because the first request still counts.
            if (held)
                script.insert(script.end(), {{{"wait_ms", 500}},
                                             invoke("greet", {{"name", "a"}}),
                                             AWAIT,
                                             leave,
                                             wait_for("trigger-auto-save", 2),
                                             {{"emit", "auto-save-done"}, {"payload", {{"saved", true}}}}});
            script.push_back({{"wait_ms", 20000}});  // the exit ends the run long before this
            auto run = run_ov_ipc(dir.path(), script);
            EXPECT_EQ(run.with_key("exit"), (std::vector<json::Value>{{{"exit", 0}}}));
            const auto asked = run.events("trigger-auto-save");
            ASSERT_EQ(asked.size(), held ? 2u : 1u);
            // The request tells the page that it is made for an exit, through "exit" in its
            // payload.
            EXPECT_EQ(asked.front()["payload"].value("exit", false), true);
            // The greet call is in the script only for the held case, so the other answers must
            // give no reply at all.
            EXPECT_EQ(run.replies("greet").size(), held ? 1u : 0u) << run.all_output;
            EXPECT_EQ(run.all_output.find("the exit is held back") != std::string::npos, held) << run.all_output;
            // Held runs must show the refusal, with the page's own error text in it, before the
            // shutdown that the second attempt brings. The other answers never log this refusal,
            // so the check is false for them.
            const bool in_turn =
                in_order(run.all_output, {"[Exit] Frontend could not save (Cannot write \"nodes/a.json\": No space "
                                          "left on device); the exit is held back",
                                          "Graceful shutdown complete."});
            EXPECT_EQ(in_turn, held) << run.all_output;
        }
    }
}

// The page answers each save with the number it was asked with, null for one nobody numbered (a
// panel switch's): such an answer, late on a busy machine, is no answer to the exit's own save,
// which may not have begun, nor is the answer to an earlier exit's.
TEST(ExitRequests, TheAnswerOfAnotherSaveIsNotTheExits) {
    // None of these may pass for the number of the exit's own request: null is no number, -1 is a
    // number but the wrong one, and "1" is text.
    for (const json::Value& request : {json::Value(nullptr), json::Value(-1), json::Value("1")}) {
        SCOPED_TRACE(request.dump());
        TempDir dir;
        auto run = run_ov_ipc(dir.path(), {{{"page_alive", true}},
                                           invoke("cmd_begin_app_exit"),
                                           wait_for("trigger-auto-save"),
                                           {{"emit", "auto-save-done"},
                                            {"payload", {{"saved", true}, {"error", nullptr}, {"request", request}}}},
                                           {{"wait_ms", 20000}}});
        EXPECT_EQ(run.with_key("exit"), (std::vector<json::Value>{{{"exit", 0}}}));
        const auto asked = run.events("trigger-auto-save");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_TRUE(asked.front()["payload"]["request"].is_number_integer()) << asked.front().dump();
        // The foreign answer is passed over and does not end the wait either, so the exit runs
        // into its 5 second limit just as if the page had said nothing.
        EXPECT_TRUE(in_order(run.all_output, {"[Exit] Frontend auto-save timed out after 5s", "Graceful shutdown"}))
            << run.all_output;
        EXPECT_EQ(run.all_output.find("Frontend auto-save completed"), std::string::npos) << run.all_output;
    }
}

// A quit that comes while the orderly exit waits for a page that does not answer its save: the
// process ends only once the exit's shutdown hooks ran, so the keys typed reach the statistics.
TEST(ExitRequests, AQuitDuringTheOrderlyExitWaitsForItsHooks) {
    constexpr int KEYS = 5;
    const std::string project = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
    TempDir dir;
    auto script = with_open_project(to_main());
    script.insert(script.end(), {invoke("send_fsm_event", {{"fsmId", "editor"}, {"event", "SELECT_TEXT"}}),
                                 wait_for("fsm-state-changed:editor", 2),
                                 invoke("wr_init_project", {{"projectId", project}}), AWAIT});
    // Each call adds a count of 1, so the five calls must add up to KEYS in the database.
    for (int key = 0; key < KEYS; ++key)
        script.push_back(invoke("wr_push_key", {{"projectId", project}, {"count", 1}, {"debugTempId", "k"}}));
    // No answer to the save is ever emitted. The quit comes 1 second after the request, well
    // inside the 5 seconds the orderly exit waits, so both ways out are under way together.
    script.insert(script.end(), {AWAIT,
                                 {{"page_alive", true}},
                                 invoke("cmd_begin_app_exit"),
                                 wait_for("trigger-auto-save"),
                                 {{"wait_ms", 1000}},
                                 {{"quit", true}},
                                 {{"wait_ms", 20000}}});
    auto run = run_ov_ipc(dir.path(), script);
    EXPECT_EQ(run.with_key("exit"), (std::vector<json::Value>{{{"exit", 0}}}));
    EXPECT_TRUE(in_order(run.all_output, {"[Exit] Frontend auto-save timed out after 5s", "Graceful shutdown complete.",
                                          "[Exit] All clear. Exiting process."}))
        << run.all_output;
    // Opened only after the process has ended, so the sum shows what the shutdown really left on
    // disk.
    auto pool = statistics_db::Pool::open((test_support::app_paths_in(dir.path()).data_dir / "statistics.db").string());
    ASSERT_TRUE(pool) << pool.error();
    auto connection = pool->acquire();
    ASSERT_TRUE(connection) << connection.error();
    // COALESCE turns the NULL that SUM gives for an empty table into 0. Lost keys therefore read
    // as 0, and a failed read as the -1 below.
    auto stmt = connection->prepare("SELECT COALESCE(SUM(key_count), 0) FROM writing_chunks");
    ASSERT_TRUE(stmt) << stmt.error();
    ASSERT_TRUE(stmt->step().value_or(false));
    EXPECT_EQ(stmt->read_i64(0).value_or(-1), KEYS);
}

TEST(ExitRequests, FinalShutdownDuringTheOrderlyExitWaitsForItsHooks) {
    TempDir dir;
    // The save request is never answered, so the final shutdown arrives while the orderly exit is
    // still waiting. One exit line and a completed shutdown are expected from the two together.
    auto run = run_ov_ipc(dir.path(),
                          {invoke("cmd_begin_app_exit"), wait_for("trigger-auto-save"), invoke("cmd_final_shutdown")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.with_key("exit").size(), 1u);
    EXPECT_NE(run.all_output.find("Graceful shutdown complete."), std::string::npos) << run.all_output;
}

// One way to end a run: the lines are appended to a test's own script, and the name labels its
// failures.
struct WayOut {
    const char* name;
    std::vector<json::Value> lines;
};

// Must stay above the constants that use it, since globals in one file are initialized in the
// order they are written. Without such a wait the script would run out, and the end of input is a
// way out of its own.
const json::Value LONG_WAIT = {{"wait_ms", 20000}};  // the exit ends the run long before this

const WayOut QUIT = {"quit request", {json::Value{{"quit", true}}, LONG_WAIT}};
// No lines at all: the input simply ends after the test's own script.
const WayOut END_OF_INPUT = {"end of input", {}};
const WayOut FINAL_SHUTDOWN = {"final shutdown", {invoke("cmd_final_shutdown"), LONG_WAIT}};
// The save is answered at once, so this way out does not spend the 5 seconds of an unanswered
// request.
const WayOut ORDERLY_EXIT = {
    "orderly exit",
    {invoke("cmd_begin_app_exit"), wait_for("trigger-auto-save"), json::Value{{"emit", "auto-save-done"}}, LONG_WAIT}};

TEST(EveryWayOut, LetsTheActorApplyTheMachineEventsStillQueued) {
    constexpr int ROUNDS = 100;
    for (const auto& way : {QUIT, END_OF_INPUT, FINAL_SHUTDOWN, ORDERLY_EXIT}) {
        SCOPED_TRACE(way.name);
        TempDir dir;
        auto script = to_main();
        // Sent back to back: each is answered once queued, and the way out follows at once.
        for (int round = 0; round < ROUNDS; ++round)
            for (const char* event : {"LOAD_START", "LOAD_SUCCESS", "CLOSE_PROJECT"})
                script.push_back(invoke("send_fsm_event", {{"fsmId", "project_io"}, {"event", event}}));
        script.insert(script.end(), way.lines.begin(), way.lines.end());
        auto run = run_ov_ipc(dir.path(), script);
        EXPECT_EQ(run.status, 0);
        // Its start (unstarted > Closed), then three changes a round.
        EXPECT_EQ(run.events("fsm-state-changed:project_io").size(), 1u + 3 * ROUNDS);
    }
}

// A port that takes connections and never says a word: a download from it hangs.
class SilentServer {
public:
    SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // Zeroed, so the port is 0 and bind picks a free one. getsockname then reads back which
        // one it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd_, 8) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    // The descriptor has one owner; a copy would close it a second time.
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return port_; }

private:
    int fd_;
    // Stays 0 if bind, listen or getsockname fails, which the test checks before it uses the port.
    int port_ = 0;
};

// A call that never finishes (a download from a server that never answers) is waited for once
// per exit, however many times the exit looks, and the one warning tells the whole wait.
TEST(EveryWayOut, WaitsForACallInFlightOnceWithinOneBound) {
    // Declared before the futures, so it is destroyed after them and its port stays open for as
    // long as a run may use it.
    SilentServer server;
    ASSERT_NE(server.port(), 0);
    const std::string asset_id = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
    // Called from several threads at once. Each call has its own folder and project and only reads
    // the server's port and the asset id that they share.
    auto leave_during_a_download = [&](const WayOut& way) {
        TempDir dir;
        const auto project = dir / "novel";
        EXPECT_TRUE(init::create_project(project, "novel"));
        const auto url = "https://127.0.0.1:" + std::to_string(server.port()) + "/cover.png";
        // The record is written before the process starts, so the project already has an asset
        // with a web address when it is opened.
        test_support::write_file(project / "AssetMetadata" / (asset_id + ".json"),
                                 test_support::image_record(asset_id, url, "web").to_json());
        // The download has no AWAIT after it, because its reply never comes; the way out follows
        // while the call is still running.
        std::vector<json::Value> script{invoke("cmd_open_project", {{"path", project.string()}}), AWAIT,
                                        invoke("cmd_internalize_asset", {{"assetId", asset_id}})};
        script.insert(script.end(), way.lines.begin(), way.lines.end());
        return run_ov_ipc(dir.path(), script);
    };
    // Side by side: each run waits out the whole bound.
    std::vector<std::pair<const char*, std::future<OvIpcRun>>> runs;
    // The launch policy is given because the default one may put a call off until get(), and the
    // runs would then follow one another.
    for (const auto& way : {QUIT, FINAL_SHUTDOWN, ORDERLY_EXIT})
        runs.emplace_back(way.name, std::async(std::launch::async, leave_during_a_download, way));
    for (auto& [name, pending] : runs) {
        SCOPED_TRACE(name);
        const auto run = pending.get();
        EXPECT_EQ(run.with_key("exit"), (std::vector<json::Value>{{{"exit", 0}}}));
        EXPECT_TRUE(run.replies("cmd_internalize_asset").empty());
        // This looks at stderr alone, which holds one copy of the log, so one warning counts as 1
        // and not 2. The next check finds the end of the warning once too, so the wait is not
        // reported again on a later look.
        EXPECT_EQ(count_of(run.stderr_text, "[Exit] 1 command(s) still running after"), 1u) << run.stderr_text;
        EXPECT_EQ(count_of(run.stderr_text, "s in all; going on without them"), 1u) << run.stderr_text;
    }
}

TEST(RunEvents, OnlyTheFirstOpenedFileBecomesTheProjectToLoad) {
    TempDir dir;
    // The empty list and the web address must neither raise the event nor use up the one chance.
    // Of the two files that follow, the first is taken and its percent escapes are decoded:
    // "%E9%9C%A7%20a" becomes "霧 a".
    auto run = run_ov_ipc(dir.path(), {json::Value{{"open_urls", json::Value::array()}},
                                       json::Value{{"open_urls", {"https://example.com/a"}}},
                                       json::Value{{"open_urls", {"file:///novels/%E9%9C%A7%20a", "file:///b"}}}});
    EXPECT_EQ(run.events("load-project"),
              (std::vector<json::Value>{{{"event", "load-project"}, {"payload", "/novels/霧 a"}}}));
}

TEST(StartUp, APathOnTheCommandLineIsAnnouncedOnce) {
    TempDir dir;
    // The arguments after the path raise no event of their own.
    auto with_path = run_ov_ipc(dir.path(), {}, {"/novels/霧の町", "--extra", "x"});
    EXPECT_EQ(with_path.events("load-project"),
              (std::vector<json::Value>{{{"event", "load-project"}, {"payload", "/novels/霧の町"}}}));
    TempDir other;
    // An argument that is an option is not taken for a project path.
    EXPECT_TRUE(run_ov_ipc(other.path(), {}, {"--json"}).events("load-project").empty());
}

TEST(ClearAllData, RestartsThroughTheOrderlyExit) {
    TempDir dir;
    auto run = run_ov_ipc(
        dir.path(), {json::Value{{"confirm", true}}, json::Value{{"menu", "clear-data"}}, wait_for("trigger-auto-save"),
                     json::Value{{"emit", "auto-save-done"}}, json::Value{{"wait_ms", 5000}}});
    EXPECT_EQ(run.status, 0);
    // The run reports a restart in place of an exit, though the log shows the same save and
    // shutdown as an orderly exit.
    EXPECT_EQ(run.with_key("restart"), (std::vector<json::Value>{{{"restart", true}}}));
    EXPECT_TRUE(run.with_key("exit").empty());
    EXPECT_TRUE(in_order(run.all_output, {"[Exit] Frontend auto-save completed", "Graceful shutdown complete.",
                                          "[Exit] All clear. Exiting process."}))
        << run.all_output;
}

}  // namespace
