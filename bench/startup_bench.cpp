// Start-up cost of the command line against the headless backend: `ostrel-vivividi --help`
// (which must not load the window libraries) and `ov-ipc` started on an empty input, which
// sets the backend up and ends. Compare the two times.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

extern char** environ;

namespace {

// The backend's files go to a folder of the benchmark's own.
std::vector<std::string> environment() {
    struct Folder {
        std::string path = "/tmp/ostrel-startup-XXXXXX";
        Folder() {
            if (!::mkdtemp(path.data())) std::abort();
        }
        ~Folder() { std::filesystem::remove_all(path); }
    };
    static const Folder folder_owner;
    const std::string& folder = folder_owner.path;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const char* name : {"OSTREL_DATA_DIR=", "OSTREL_LOG_DIR=", "OSTREL_TEMP_DIR="}) env.push_back(name + folder);
    return env;
}

void run(benchmark::State& state, std::vector<std::string> argv) {
    std::vector<std::string> env = environment();
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto _ : state) {
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        for (int fd : {0, 1, 2})
            posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawn(&pid, args[0], &files, nullptr, args.data(), envp.data()) != 0) {
            state.SkipWithError("cannot start the program");
            break;
        }
        posix_spawn_file_actions_destroy(&files);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

void BM_HelpOfTheExecutable(benchmark::State& state) { run(state, {OSTREL_EXE_PATH, "--help"}); }
void BM_OvIpcOnAnEmptyInput(benchmark::State& state) { run(state, {OSTREL_OV_IPC_PATH}); }

BENCHMARK(BM_HelpOfTheExecutable)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OvIpcOnAnEmptyInput)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
