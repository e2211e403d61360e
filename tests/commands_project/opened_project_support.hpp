// The backend with a project open in its storage broker, as the project commands find it after
// the UI has opened one: the broker switched to the folder, the active project path set and the
// project I/O machine driven to the wanted state.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "shell/headless/headless_shell.hpp"
#include "support/app_backend.hpp"

namespace test_support {

class OpenedProject {
public:
    // A copy of the checked-in fixture project `fixture` (under the fixtures folder).
    explicit OpenedProject(const std::string& fixture);

    shell::headless::Reply call(const std::string& command, json::Value args = json::Value::object());
    // Sends the project I/O machine these events ("LOAD_START", "LOAD_SUCCESS", …) in order and
    // waits until the machine stands in `state`.
    void drive_project_io(const std::vector<std::string>& events, const std::string& state);
    std::string project_io_state();

    const std::filesystem::path& path() const { return project_; }
    std::string read(const std::string& relative) const;
    json::Value read_json(const std::string& relative) const;
    Backend& backend() { return backend_; }

private:
    Backend backend_;
    std::filesystem::path project_;
};

}  // namespace test_support
