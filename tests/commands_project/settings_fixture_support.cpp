/*
 * Sets up a project in the backend and turns command replies into plain values for the tests. The
 * constructor writes the settings file first, then opens the folder in the broker and records its
 * path as the active one. The reply helpers report an unexpected outcome as a test failure and
 * still return a harmless empty value.
 */
#include "settings_fixture.hpp"

#include <gtest/gtest.h>

#include "app_fsm/active_state.hpp"
#include "broker/broker.hpp"

namespace project_settings_test {

OpenProject::OpenProject(bool open) {
    write_settings(R"({"id":"0190a0b4-0000-7000-8000-0000000000aa","software":"ostrel-novelist","version":"0.1.0",)"
                   R"("name":"猫","created_at":"2026-01-01T00:00:00+00:00","updated_at":"2026-01-01T00:00:00+00:00"})");
    if (!open) return;
    auto opened = broker::send_and_await(backend.app->state<broker::BrokerState>(),
                                         broker::query::OpenProject{{}, project.path().string()});
    // EXPECT rather than ASSERT, since a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(opened) << opened.error();
    (void)backend.app->state<app_fsm::ActiveProjectPath>().path.with(
        [&](auto& path) { path = project.path().string(); });
}

std::string OpenProject::error(const std::string& command, json::Value args) const {
    auto reply = call(command, std::move(args));
    EXPECT_FALSE(reply.ok) << command << " answered " << reply.value.dump();
    // An error that is not a string also gives "", without failing the test here.
    return reply.ok || !reply.value.is_string() ? std::string() : reply.value.get<std::string>();
}

json::Value OpenProject::ok(const std::string& command, json::Value args) const {
    auto reply = call(command, std::move(args));
    EXPECT_TRUE(reply.ok) << command << " failed: " << reply.value.dump();
    return reply.ok ? reply.value : json::Value();
}

void OpenProject::write_settings(const std::string& text) const { project.write("project.json.zarn", text); }

// `root_data` goes in as raw JSON: "[]" gives a node with an empty document.
std::string node_file(const std::string& id, const std::string& root_data) {
    return R"({"id":")" + id + R"(","format_version":1,"content":{"type":"root","data":)" + root_data + "}}";
}

}  // namespace project_settings_test
