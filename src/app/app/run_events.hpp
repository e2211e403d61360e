// What the system and the shell report about windows and the run loop, turned into requests
// to the backend: a close of the main window asks the UI to run the orderly exit, a quit
// request is held back until the services have shut down, files opened become a project to
// load.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"

namespace app {

void handle_window_event(shell::AppHandle& app, shell::WindowEvent& event);
void handle_run_event(shell::AppHandle& app, shell::RunEvent& event);

// The path of a local "file:" URL (percent-escapes decoded); none for any other URL.
std::optional<std::string> file_url_to_path(std::string_view url);

}  // namespace app
