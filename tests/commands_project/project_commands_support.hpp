// Scripts and project folders shared by the project command suites.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "json/value.hpp"

namespace project_commands_test {

json::Value invoke(const std::string& name, json::Value args = json::Value::object());

// An ov-ipc script that knows how far it has driven the project I/O machine.
class Script {
public:
    Script& add(json::Value line);
    Script& call(const std::string& name, json::Value args = json::Value::object());
    // Waits until every command called so far has answered.
    Script& answered();
    // Drives the machines from launch until project_io runs (Closed).
    Script& start_project_io();
    // Sends the project_io event that leads to `state` (Loading, Opened, Closing, or Closed from
    // Opened) and waits until the machine has reported the change.
    Script& project_io_to(const std::string& state);
    // Starts project_io and takes it to Opened.
    Script& project_io_opened();

    const std::vector<json::Value>& lines() const { return lines_; }

private:
    std::vector<json::Value> lines_;
    int project_io_changes_ = 0;
};

// A project folder with the settings file, a main bind "main" and the trash bind.
void write_project(const std::filesystem::path& folder, const std::string& name = "猫");

// An editor document of two paragraphs with the given ids, the first with ruby on its first word.
json::Value ruby_document(const std::string& first_id, const std::string& second_id);

}  // namespace project_commands_test
