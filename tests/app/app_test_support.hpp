#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "shell/headless/headless_shell.hpp"

namespace app_test {

// A fresh folder, removed again at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The application folders of a test inside its temporary folder.
shell::AppPaths paths_in(const std::filesystem::path& root);

// The backend started on the headless shell, start-up tasks finished.
struct Backend {
    TempDir dir;
    std::shared_ptr<shell::headless::HeadlessShell> app;
    Backend();
    ~Backend();
};

struct OvIpcRun {
    std::vector<json::Value> lines;  // every output line, parsed
    int status = -1;
    std::string stderr_text;  // the log's terminal lines among it
    // The replies of that command, in output order.
    std::vector<json::Value> replies(const std::string& command) const;
    std::vector<json::Value> events(const std::string& event) const;
};

// Runs build/ov-ipc with the script on stdin and the application folders in root.
OvIpcRun run_ov_ipc(const std::filesystem::path& root, const std::vector<json::Value>& script);

}  // namespace app_test
