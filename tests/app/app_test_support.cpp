/*
 * Gives tests a started backend in a throwaway folder, and a way to run the ov-ipc program on a
 * script and collect what it prints. Both take their application folders from paths_in, so
 * everything lies under one root. run_ov_ipc writes the script to a file, runs the program through
 * a shell, and returns its exit status, parsed output lines and stderr text, which replies and
 * events then filter.
 */
#include "app_test_support.hpp"

#include <sys/wait.h>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "app/setup.hpp"

namespace app_test {
namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("ostrel-app-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // Removing entries needs write and search rights on the folder, so they are restored in case a
    // test took them away. The error codes keep the destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

shell::AppPaths paths_in(const fs::path& root) { return shell::AppPaths{root / "data", root / "logs", root / "temp"}; }

// dir is declared before app, so the folder exists before the shell is created and is removed only
// after the shell is gone.
Backend::Backend() : app(shell::headless::HeadlessShell::create(paths_in(dir.path()))) {
    app::prepare_application(*app);
    app::setup_application(*app)->wait(std::chrono::seconds(30));
}

// Runs before the members are destroyed, so the shell shuts down while its folder still exists.
Backend::~Backend() { app->shut_down(); }

std::vector<json::Value> OvIpcRun::replies(const std::string& command) const {
    std::vector<json::Value> out;
    for (const auto& line : lines)
        if (line.contains("reply") && line["reply"] == command) out.push_back(line);
    return out;
}

std::vector<json::Value> OvIpcRun::events(const std::string& event) const {
    std::vector<json::Value> out;
    for (const auto& line : lines)
        if (line.contains("event") && line["event"] == event) out.push_back(line);
    return out;
}

OvIpcRun run_ov_ipc(const fs::path& root, const std::vector<json::Value>& script) {
    auto paths = paths_in(root);
    fs::path input = root / "script.jsonl";
    {
        // The inner scope closes the stream, which flushes the script before the program reads it.
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        for (const auto& line : script) out << line.dump() << '\n';
    }
    std::string command = "env OSTREL_DATA_DIR='" + paths.data_dir.string() + "' OSTREL_LOG_DIR='" +
                          paths.log_dir.string() + "' OSTREL_TEMP_DIR='" + paths.temp_dir.string() + "' '" +
                          OSTREL_OV_IPC_PATH + "' < '" + input.string() + "' 2> '" + (root / "ov-ipc.stderr").string() +
                          "'";
    OvIpcRun run;
    FILE* pipe = popen(command.c_str(), "r");
    // The caller sees a failed start as status -1 with no lines.
    if (pipe == nullptr) return run;
    std::string text;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    // Output is read to its end first; waiting for the program earlier could hang once the pipe is
    // full.
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    {
        std::ifstream err(root / "ov-ipc.stderr", std::ios::binary);
        std::ostringstream all;
        all << err.rdbuf();
        run.stderr_text = all.str();
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty()) run.lines.push_back(json::Value::parse(line, nullptr, false));
    return run;
}

}  // namespace app_test
