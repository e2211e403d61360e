/*
 * Runs a program by fork and execve and answers its exit status and output. Both output streams go
 * to files in a scratch folder, not to pipes, so the parent can simply wait for the child and read
 * them afterwards. The child's environment is the parent's without the display and OSTREL_
 * variables, plus folders inside the scratch folder.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "support/temp_dir.hpp"

extern char** environ;

namespace test_support {

ProcessRun run_executable(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    return run_program(OSTREL_EXE_PATH, args, cwd);
}

std::optional<std::filesystem::path> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // `start` may equal the size, so an empty last entry is tried too; it gives the bare name,
    // looked up in the working folder. With "/a:/b" the starts are 0 and 3, and 6 ends the loop.
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

ProcessRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& cwd) {
    TempDir scratch("ostrel-run");
    const std::string out_path = (scratch / "out").string();
    const std::string err_path = (scratch / "err").string();
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These point into `words`, which must not change from here on.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Made before the fork: the child only redirects and executes.
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('='));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && !name.starts_with("OSTREL_")) env.emplace_back(text);
    }
    env.push_back("OSTREL_DATA_DIR=" + (scratch / "data").string());
    env.push_back("OSTREL_LOG_DIR=" + (scratch / "logs").string());
    env.push_back("OSTREL_TEMP_DIR=" + (scratch / "temp").string());
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        // Comes before execve, so a relative program path is resolved from `cwd`. Status 126 means
        // that the folder could not be entered, 127 that the program could not be executed.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    ProcessRun run;
    // A child ended by a signal has no exit status and gives -1.
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}

}  // namespace test_support
