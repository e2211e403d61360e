// Calls that feed an ordered queue, sent back to back through the dispatcher as the UI sends
// them: each round's calls must take effect in the order they were sent.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "commands_project/project_commands_support.hpp"
#include "support/app_backend.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace project_commands_test;
using test_support::eventually;

constexpr int EVENT_ROUNDS = 10'000;
// Each save is written through to the disk: fewer rounds keep the suite quick.
constexpr int WRITE_ROUNDS = 500;

class CallOrder : public ::testing::Test {
protected:
    void SetUp() override {
        backend_.app->set_event_sink([this](const shell::headless::EmittedEvent& e) {
            if (e.event != "fsm-state-changed:project_io") return;
            ++project_io_changes_;
            if (e.payload["to"] == "Opened") ++project_io_opened_;
        });
    }
    void send(const std::string& fsm, const std::string& event) {
        ASSERT_TRUE(backend_.app->call("send_fsm_event", {{"fsmId", fsm}, {"event", event}}).ok);
    }
    // Walks the app machine to Main, each event applied before the next is sent: project_io
    // then runs, Closed.
    void start_project_io() {
        for (const char* event :
             {"LANGUAGE_SELECTED", "SKIN_SELECTED", "LEGAL_ACCEPTED", "INIT_SUCCESS", "UPDATER_DONE", "RESTORE_DONE"})
            send("app", event);
        ASSERT_TRUE(eventually([&] { return project_io_changes_ == 1; }));
    }
    // Sends the calls without waiting in between, then waits for all their answers.
    void pipelined(std::vector<std::pair<std::string, json::Value>> calls) {
        std::vector<shell::headless::PendingReply> replies;
        for (auto& [name, args] : calls) replies.push_back(backend_.app->invoke(name, std::move(args)));
        for (auto& reply : replies) ASSERT_TRUE(reply.wait(std::chrono::seconds(30)));
    }

    test_support::Backend backend_;
    test_support::TempDir dir_;
    std::atomic<int> project_io_changes_ = 0;
    std::atomic<int> project_io_opened_ = 0;
};

json::Value machine_event(const std::string& event) { return {{"fsmId", "project_io"}, {"event", event}}; }

TEST_F(CallOrder, MachineEventsReachTheActorInTheOrderSent) {
    ASSERT_NO_FATAL_FAILURE(start_project_io());
    for (int round = 0; round < EVENT_ROUNDS; ++round)
        ASSERT_NO_FATAL_FAILURE(pipelined({{"send_fsm_event", machine_event("LOAD_START")},
                                           {"send_fsm_event", machine_event("LOAD_SUCCESS")},
                                           {"send_fsm_event", machine_event("CLOSE_PROJECT")}}));
    // In order, each round walks Closed > Loading > Opened > Closed; a LOAD_SUCCESS ahead of its
    // LOAD_START is refused and leaves the machine in Loading.
    const int expected = 1 + 3 * EVENT_ROUNDS;
    EXPECT_TRUE(eventually([&] { return project_io_changes_ >= expected; }, std::chrono::seconds(10)));
    EXPECT_EQ(EVENT_ROUNDS - project_io_opened_, 0) << "rounds reversed";
}

// A paragraph document holding `text`.
std::string document(const std::string& text) {
    return json::Value{{"type", "doc"},
                       {"content", {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", text}}}}}}}}
        .dump();
}

json::Value save(const std::string& text) { return {{"relPath", "nodes/ch1.json"}, {"content", document(text)}}; }

TEST_F(CallOrder, WritesOfOneNodeReachTheBrokerInTheOrderSent) {
    const fs::path project = dir_ / "novel";
    write_project(project);
    ASSERT_TRUE(backend_.app->call("cmd_open_project", {{"path", project.string()}}).ok);
    ASSERT_NO_FATAL_FAILURE(start_project_io());
    send("project_io", "LOAD_START");
    send("project_io", "LOAD_SUCCESS");
    ASSERT_TRUE(eventually([&] { return project_io_opened_ == 1; }));

    const fs::path node = project / "nodes" / "ch1.json";
    int saves_reversed = 0, removes_reversed = 0;
    for (int round = 0; round < WRITE_ROUNDS; ++round) {
        const std::string older = "older " + std::to_string(round), newer = "newer " + std::to_string(round);
        ASSERT_NO_FATAL_FAILURE(
            pipelined({{"cmd_save_node_content", save(older)}, {"cmd_save_node_content", save(newer)}}));
        saves_reversed += test_support::read_file(node).find(newer) == std::string::npos;
        // Every tenth round a remove follows: the node must be gone, not written again.
        if (round % 10 != 0) continue;
        ASSERT_NO_FATAL_FAILURE(pipelined(
            {{"cmd_save_node_content", save(older)}, {"cmd_remove_node_file", {{"relPath", "nodes/ch1.json"}}}}));
        removes_reversed += fs::exists(node);
    }
    EXPECT_EQ(saves_reversed, 0);
    EXPECT_EQ(removes_reversed, 0);
}

}  // namespace
