/*
 * Builds the scripts that are fed to ov-ipc and the project folders they work on. A Script only
 * collects JSON lines; nothing runs until the finished list is handed to the runner. Each step
 * returns the script itself, so steps chain, and the higher ones are made of the lower: a call, a
 * wait for an event, a wait for the answers. The script also counts the project_io changes it has
 * asked for, so these steps have to be added in the order the machine will go through them.
 */
#include "project_commands_support.hpp"

#include "support/temp_dir.hpp"

namespace project_commands_test {

json::Value invoke(const std::string& name, json::Value args) {
    return json::Value{{"invoke", name}, {"args", std::move(args)}};
}

Script& Script::add(json::Value line) {
    lines_.push_back(std::move(line));
    return *this;
}

Script& Script::call(const std::string& name, json::Value args) { return add(invoke(name, std::move(args))); }

Script& Script::answered() { return add(json::Value{{"await", true}}); }

Script& Script::start_project_io() {
    for (const char* event :
         {"LANGUAGE_SELECTED", "SKIN_SELECTED", "LEGAL_ACCEPTED", "INIT_SUCCESS", "UPDATER_DONE", "RESTORE_DONE"})
        // Each call runs as its own task: one at a time keeps the events in order.
        call("send_fsm_event", {{"fsmId", "app"}, {"event", event}}).answered();
    // The count is cumulative over the run, so it is raised before each wait. Opening a project
    // waits for changes 1, 2 and 3 in turn; a repeated count would be met at once by an earlier
    // change.
    add(json::Value{{"wait_for_event", "fsm-state-changed:project_io"}, {"count", ++project_io_changes_}});
    return answered();
}

// A state other than the three named here sends EXIT_START, a misspelt one included.
Script& Script::project_io_to(const std::string& state) {
    const char* event = state == "Loading"  ? "LOAD_START"
                        : state == "Opened" ? "LOAD_SUCCESS"
                        : state == "Closed" ? "CLOSE_PROJECT"
                                            : "EXIT_START";
    call("send_fsm_event", {{"fsmId", "project_io"}, {"event", event}});
    add(json::Value{{"wait_for_event", "fsm-state-changed:project_io"}, {"count", ++project_io_changes_}});
    return answered();
}

Script& Script::project_io_opened() { return start_project_io().project_io_to("Loading").project_io_to("Opened"); }

// The name is pasted into the JSON text unescaped, so it must not contain quotes or backslashes.
void write_project(const std::filesystem::path& folder, const std::string& name) {
    test_support::write_file(
        folder / "project.json.zarn",
        R"({"id":"0190a0b4-0000-7000-8000-00000000aaaa","software":"ostrel-novelist",)"
        R"("version":"0.1.0","name":")" +
            name + R"(","created_at":"2025-01-01T00:00:00+00:00","updated_at":"2025-01-01T00:00:00+00:00"})");
    test_support::write_file(folder / "binds" / "main.json",
                             R"({"id":"main","name":"Main Bind","nodes":{},"edges":[],"primary_asset_ids":[]})");
    test_support::write_file(folder / "binds" / "trush.json",
                             R"({"id":"trush","name":"Trush","nodes":{},"edges":[],"primary_asset_ids":[]})");
    // These two folders start empty, so no file written above brings them into being.
    std::filesystem::create_directories(folder / "nodes");
    std::filesystem::create_directories(folder / "AssetMetadata");
}

json::Value ruby_document(const std::string& first_id, const std::string& second_id) {
    return json::Value::parse(R"({"type":"doc","content":[
        {"type":"paragraph","attrs":{"id":")" +
                              first_id + R"("},"content":[
            {"type":"text","text":"吾輩","marks":[{"type":"ruby","attrs":{"ruby":"わがはい"}}]},
            {"type":"text","text":"は猫である。"}]},
        {"type":"paragraph","attrs":{"id":")" +
                              second_id + R"("},"content":[
            {"type":"text","text":"名前はまだ無い。"}]}]})");
}

}  // namespace project_commands_test
