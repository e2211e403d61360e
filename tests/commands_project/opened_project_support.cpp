/*
 * Builds a copied fixture project inside a running backend and puts it through the steps that
 * leave it open: the broker opens the folder, the active path is set, then the project_io machine
 * is started. Tests then send commands, drive that machine by events and read the files back from
 * the same folder.
 */
#include "commands_project/opened_project_support.hpp"

#include <gtest/gtest.h>

#include "app_fsm/active_state.hpp"
#include "app_fsm/manager.hpp"
#include "broker/broker.hpp"
#include "json/parse.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

namespace fs = std::filesystem;

// project_ lies under backend_.dir, so backend_ has to be declared, and thus built, before it.
OpenedProject::OpenedProject(const std::string& fixture) : project_(backend_.dir / "project") {
    // The copy comes first because the broker is asked to open this very folder.
    fs::copy(fs::path(OSTREL_FIXTURES_DIR) / fixture, project_, fs::copy_options::recursive);
    auto broker = backend_.app->try_state<broker::BrokerState>();
    EXPECT_TRUE(broker);
    auto opened = broker::send_and_await(*broker, broker::query::OpenProject{{}, project_.string()});
    EXPECT_TRUE(opened) << opened.error();
    auto active = backend_.app->try_state<app_fsm::ActiveProjectPath>();
    EXPECT_TRUE(active);
    **active->path.lock() = project_.string();
    // Started by hand: the walk of the application machine that starts it is not the point here.
    auto started = backend_.app->try_state<app_fsm::FsmManager>()->start_fsm(*backend_.app, "project_io");
    EXPECT_TRUE(started) << started.error();
}

shell::headless::Reply OpenedProject::call(const std::string& command, json::Value args) {
    return backend_.app->call(command, std::move(args));
}

void OpenedProject::drive_project_io(const std::vector<std::string>& events, const std::string& state) {
    for (const auto& event : events) {
        auto sent = call("send_fsm_event", {{"fsmId", "project_io"}, {"event", event}});
        EXPECT_TRUE(sent.ok) << event << ": " << sent.value.dump();
    }
    // An accepted event does not prove that the state is reached yet, so the state is polled. The
    // failure text reads it once more.
    EXPECT_TRUE(eventually([&] { return project_io_state() == state; })) << project_io_state();
}

std::string OpenedProject::project_io_state() {
    return backend_.app->try_state<app_fsm::FsmManager>()->get_state("project_io").value_or("none");
}

std::string OpenedProject::read(const std::string& relative) const { return read_file(project_ / relative); }

json::Value OpenedProject::read_json(const std::string& relative) const {
    auto value = json::parse(read(relative));
    EXPECT_TRUE(value) << relative;
    // Unreadable JSON is recorded as a failure and read as null, so the test goes on.
    return value.value_or(nullptr);
}

}  // namespace test_support
