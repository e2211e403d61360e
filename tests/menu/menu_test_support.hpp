#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "shell/headless/headless_shell.hpp"

namespace menu_test {

namespace fs = std::filesystem;

// A fresh folder, removed again at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

shell::AppPaths paths_in(const fs::path& root);

// The backend on the headless shell with its application folders in a fresh
// folder, start-up tasks finished.
struct Backend {
    TempDir dir;
    std::shared_ptr<shell::headless::HeadlessShell> app;
    Backend();
    ~Backend();
    fs::path temp_data_folder() const { return dir.path() / "temp" / "ostrel" / "vivividi"; }
};

// The whole menu bar as the tables of the product describe it, with one Open
// Recent item per name.
json::Value expected_menu_bar(bool japanese, const std::vector<std::string>& recent_names = {});

// What this test process has logged so far (the process-wide log file).
std::string logged_text();

// Writes a file with its folders.
void write_file(const fs::path& path, const std::string& text);

struct OvIpcRun {
    std::vector<json::Value> lines;  // stdout lines that are JSON
    std::string all_output;          // stdout, stderr and the log file, for log lines
    int status = -1;
    std::vector<json::Value> with_key(const std::string& key) const;
    std::vector<json::Value> events(const std::string& event) const;
};

// Runs build/ov-ipc on the script with the application folders in root.
OvIpcRun run_ov_ipc(const fs::path& root, const std::vector<json::Value>& script);

}  // namespace menu_test
