// Runs the real executable (or another program of the build) as a child process, without a shell.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct ProcessRun {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs the application's executable with the arguments (raw bytes), stdin from /dev/null,
// and collects what it printed. There is no display (the window path fails the same way on
// every machine), and the application folders (data, logs, temp) point into a fresh folder
// of this run, so no run touches the user's folders or another test's. A non-empty `cwd` is
// its working folder, for relative paths.
ProcessRun run_executable(const std::vector<std::string>& args, const std::filesystem::path& cwd = {});

// The same for another program of the build.
ProcessRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& cwd = {});

// The program of that name on the PATH; none when it is not installed.
std::optional<std::filesystem::path> find_program(const std::string& name);

}  // namespace test_support
