// What the native menu's items do.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/app_handle.hpp"

namespace menu {

// The application's web addresses: the terms page is site_base + "/terms".
// A managed WebAddresses overrides these defaults.
struct WebAddresses {
    std::string site_base = "https://www.ostrel-vivividi.example";
    std::string support_forum = "https://community.ostrel-vivividi.example";
};

// A restart that goes through the orderly exit: the UI saves, the logs are
// flushed and the project lock is released before the new instance starts.
// The exit sequence registers it as managed state; without it Clear All Data
// refuses rather than cut the running instance short.
struct OrderlyRestart {
    std::function<void(shell::AppHandle&)> restart;
};

// The folder of temporary copies (project images, the sample project).
Result<std::filesystem::path> temp_data_folder(const shell::AppHandle& app);

// Acts on a native menu item. Runs on the UI thread and never waits for the
// user: dialogs finish their action from their answer.
void handle_menu_event(shell::AppHandle& app, const std::string& id);

// Clear Temporary Data after confirmation: deletes the temporary data folder
// except the folders of open projects (their ".lock" is held), and logs the
// outcome. Nothing at the folder's place: nothing happens.
void clear_temp_data(const shell::AppHandle& app);

// The folders below `root` that hold an open project (a held ".lock").
std::vector<std::filesystem::path> open_projects_below(const std::filesystem::path& root);

}  // namespace menu
