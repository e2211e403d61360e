// The whole import of a large Shift_JIS text (about 8 MB, CRLF, with headings) on its parallel
// path (the decode's pieces, the tokenizer's helpers and the node writer on threads of their
// own, as many as the process's CPUs allow) and on its serial path (no thread may start: every
// step on the caller's thread but the node writer, which the thread pool's worker left idle by
// the parallel run before takes, as the import always wrote), side by side: on an idle machine,
// with half the CPUs the process may use kept busy by as many spinning processes, and with all.
// Each reports its wall time and, as "cpu_s", the CPU time the import itself took.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "importer/formats/aozora/document.hpp"
#include "importer/import_file.hpp"
#include "large_manuscript.hpp"
#include "text/encoding/encoding.hpp"
#include "text/newline.hpp"
#include "util/cpus.hpp"
#include "util/start_threads.hpp"

namespace {

namespace fs = std::filesystem;

const bench_support::LargeManuscript& manuscript() {
    static const bench_support::LargeManuscript once("ostrel-import-paths-bench", [](const std::string& bytes) {
        const auto text = text::newline::normalize_newline_code(text::encoding::decode_shift_jis(bytes));
        return importer::formats::aozora::parser::parse_to_document(text).has_value();
    });
    return once;
}

// `count` spinning processes, for as long as it lives.
class CompetingLoad {
public:
    explicit CompetingLoad(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid < 0) throw std::runtime_error("fork failed");
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            spinners_.push_back(pid);
        }
    }
    ~CompetingLoad() {
        for (const pid_t pid : spinners_) ::kill(pid, SIGKILL);
        for (const pid_t pid : spinners_) ::waitpid(pid, nullptr, 0);
    }
    CompetingLoad(const CompetingLoad&) = delete;
    CompetingLoad& operator=(const CompetingLoad&) = delete;

private:
    std::vector<pid_t> spinners_;
};

double seconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

enum class Path { Parallel, Serial };
enum class Load { Idle, HalfBusy, AllBusy };

void BM_ImportPaths(benchmark::State& state, Path path, Load busy) {
    const auto& text = manuscript();
    const unsigned cpus = util::usable_cpus();
    std::optional<CompetingLoad> load;
    if (busy != Load::Idle) load.emplace(busy == Load::AllBusy ? cpus : (cpus + 1) / 2);
    double cpu = 0;
    std::size_t project = 0;
    for (auto _ : state) {
        const fs::path dir = text.dir() / ("project-" + std::to_string(project++));
        fs::create_directories(dir);
        const double wall_from = seconds(CLOCK_MONOTONIC);
        const double cpu_from = seconds(CLOCK_PROCESS_CPUTIME_ID);
        {
            std::optional<util::ThreadStartLimit> serial;
            if (path == Path::Serial) serial.emplace(0);
            auto imported = importer::import_file(dir.string(), text.file().string(), false, std::nullopt);
            if (!imported) state.SkipWithError(imported.error().c_str());
        }
        cpu += seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_from;
        state.SetIterationTime(seconds(CLOCK_MONOTONIC) - wall_from);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    state.counters["cpu_s"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
    state.counters["MB"] = benchmark::Counter(static_cast<double>(text.bytes().size()) / 1e6);
}

// Each load with both paths one after the other, so that the two meet the same machine.
const bool registered = [] {
    for (const auto& [load_name, load] : {std::pair{"idle", Load::Idle}, std::pair{"half_busy", Load::HalfBusy},
                                          std::pair{"all_busy", Load::AllBusy}}) {
        for (const auto& [path_name, path] :
             {std::pair{"parallel", Path::Parallel}, std::pair{"serial", Path::Serial}}) {
            benchmark::RegisterBenchmark((std::string("BM_ImportPaths/") + path_name + "_" + load_name).c_str(),
                                         BM_ImportPaths, path, load)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(5);
        }
    }
    return true;
}();

}  // namespace
