// Start-up cost of the command line against the headless backend: `ostrel-vivividi --help`
// (which must not load the window libraries), `ov-ipc` started on an empty input, which sets
// the backend up and ends, and a second launch that hands its arguments to a running instance
// (held by this process) without a display. Compare the times and the peak memory (KiB).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>

#include "single_instance/single_instance.hpp"

extern char** environ;

namespace {

const std::string& bench_folder() {
    struct Folder {
        std::string path = "/tmp/ostrel-startup-XXXXXX";
        Folder() {
            if (!::mkdtemp(path.data())) std::abort();
        }
        ~Folder() { std::filesystem::remove_all(path); }
    };
    static const Folder folder_owner;
    return folder_owner.path;
}

// The backend's files go to a folder of the benchmark's own, and so do the single instance's
// lock and socket; no display.
std::vector<std::string> environment() {
    const std::string& folder = bench_folder();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=") &&
            !entry.starts_with("XDG_RUNTIME_DIR="))
            env.push_back(entry);
    }
    for (const char* name : {"OSTREL_DATA_DIR=", "OSTREL_LOG_DIR=", "OSTREL_TEMP_DIR=", "XDG_RUNTIME_DIR="})
        env.push_back(name + folder);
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
    long peak_kib = 0;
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
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        peak_kib = std::max(peak_kib, usage.ru_maxrss);
    }
    state.counters["peak_KiB"] = static_cast<double>(peak_kib);
}

void BM_HelpOfTheExecutable(benchmark::State& state) { run(state, {OSTREL_EXE_PATH, "--help"}); }
void BM_OvIpcOnAnEmptyInput(benchmark::State& state) { run(state, {OSTREL_OV_IPC_PATH}); }

void BM_SecondLaunchHandsOver(benchmark::State& state) {
    // Where the launch looks with XDG_RUNTIME_DIR set to the benchmark's folder.
    const std::filesystem::path folder = bench_folder();
    std::filesystem::create_directory(folder / "ostrel-vivividi");
    std::filesystem::permissions(folder / "ostrel-vivividi", std::filesystem::perms::owner_all);
    auto claimed = single_instance::claim(folder / "ostrel-vivividi", single_instance::instance_key(folder),
                                          single_instance::Launch{{"bench"}, "/"});
    auto* running = claimed ? std::get_if<std::unique_ptr<single_instance::Instance>>(&*claimed) : nullptr;
    if (running == nullptr) {
        state.SkipWithError("cannot become the running instance");
        return;
    }
    (*running)->serve([](single_instance::Launch) {});
    run(state, {OSTREL_EXE_PATH, "/some/project"});
}

BENCHMARK(BM_HelpOfTheExecutable)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OvIpcOnAnEmptyInput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SecondLaunchHandsOver)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
