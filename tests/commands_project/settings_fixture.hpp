// The backend on the headless shell with a real project folder opened in its storage broker,
// as the open command leaves it: commands are called by name through the dispatcher.
#pragma once
#include <filesystem>
#include <string>

#include "json/value.hpp"
#include "shell/headless/headless_shell.hpp"
#include "support/app_backend.hpp"
#include "support/project_folder.hpp"

namespace project_settings_test {

class OpenProject {
public:
    // Writes "project.json.zarn" (version "0.1.0"); with `open` false nothing is opened.
    explicit OpenProject(bool open = true);

    shell::headless::Reply call(const std::string& command, json::Value args = json::Value::object()) const {
        return backend.app->call(command, std::move(args));
    }
    // The text of a failed reply ("" for a success, which fails the test).
    std::string error(const std::string& command, json::Value args = json::Value::object()) const;
    // The value of a successful reply (null for a failure, which fails the test).
    json::Value ok(const std::string& command, json::Value args = json::Value::object()) const;

    void write_settings(const std::string& text) const;
    std::filesystem::path write(const std::string& relative, const std::string& text) const {
        return project.write(relative, text);
    }
    const std::filesystem::path& path() const { return project.path(); }

    test_support::Backend backend;
    test_support::ProjectFolder project;
};

// A node file whose document is `root_data` (a JSON list of elements).
std::string node_file(const std::string& id, const std::string& root_data);

}  // namespace project_settings_test
