// The whole import of a large Shift_JIS text (about 8 MB, CRLF, with headings) on its parallel
// path (the decode's pieces, the node writer and the syncs' helpers on threads of their own, as
// many as the process's CPUs allow) and on its serial path (no thread may start: every step on
// the caller's thread but the node writer, which the thread pool's worker left idle by the run
// before takes, as the import always wrote), in turns in one process: on an idle machine, with
// half the CPUs the process may use kept busy by as many spinning processes, and with all.
// Each load reports each path's median wall and CPU time (the import's own, "cpu_ms"), and
// "x_wall" and "x_cpu": the median, over the rounds, of the parallel run's over the serial
// run's next to it, so that a machine whose other work comes and goes moves both alike.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "importer/formats/aozora/document.hpp"
#include "importer/import_file.hpp"
#include "large_manuscript.hpp"
#include "runtime/thread_pool.hpp"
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

enum class Load { Idle, HalfBusy, AllBusy };

// Wall and CPU seconds of one run.
struct Run {
    double wall = 0;
    double cpu = 0;
};

// Each run starts as an import from the application does: the thread pool's worker that wrote the
// nodes of the run before is back waiting, and the pool starts no thread for the next writer.
void wait_for_idle_worker() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (runtime::ThreadPool::shared().stats().idle == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Run import_once(const fs::path& dir, bool serial) {
    wait_for_idle_worker();
    fs::create_directories(dir);
    const double wall_from = seconds(CLOCK_MONOTONIC);
    const double cpu_from = seconds(CLOCK_PROCESS_CPUTIME_ID);
    {
        std::optional<util::ThreadStartLimit> limit;
        if (serial) limit.emplace(0);
        auto imported = importer::import_file(dir.string(), manuscript().file().string(), false, std::nullopt);
        if (!imported) throw std::runtime_error(imported.error());
    }
    const Run run{seconds(CLOCK_MONOTONIC) - wall_from, seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_from};
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// Both paths once each per iteration, the one that goes first taking turns, after one run of each
// that is not counted (the page cache and the pool warmed for both alike).
void BM_ImportPaths(benchmark::State& state, Load busy) {
    const auto& text = manuscript();
    const unsigned cpus = util::usable_cpus();
    std::optional<CompetingLoad> load;
    if (busy != Load::Idle) load.emplace(busy == Load::AllBusy ? cpus : (cpus + 1) / 2);
    std::size_t project = 0;
    auto next_dir = [&] { return text.dir() / ("project-" + std::to_string(project++)); };
    try {
        (void)import_once(next_dir(), false);
        (void)import_once(next_dir(), true);
        std::vector<double> walls[2], cpu_times[2];
        bool serial_first = false;
        for (auto _ : state) {
            double wall = 0;
            for (const bool serial : {serial_first, !serial_first}) {
                const Run run = import_once(next_dir(), serial);
                walls[serial].push_back(run.wall);
                cpu_times[serial].push_back(run.cpu);
                wall += run.wall;
            }
            serial_first = !serial_first;
            state.SetIterationTime(wall);
        }
        auto over = [](const std::vector<double>& parallel, const std::vector<double>& serial) {
            std::vector<double> ratios;
            for (std::size_t i = 0; i < parallel.size(); ++i) ratios.push_back(parallel[i] / serial[i]);
            return median(std::move(ratios));
        };
        state.counters["parallel_ms"] = benchmark::Counter(median(walls[0]) * 1e3);
        state.counters["serial_ms"] = benchmark::Counter(median(walls[1]) * 1e3);
        state.counters["parallel_cpu_ms"] = benchmark::Counter(median(cpu_times[0]) * 1e3);
        state.counters["serial_cpu_ms"] = benchmark::Counter(median(cpu_times[1]) * 1e3);
        state.counters["x_wall"] = benchmark::Counter(over(walls[0], walls[1]));
        state.counters["x_cpu"] = benchmark::Counter(over(cpu_times[0], cpu_times[1]));
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
    state.counters["MB"] = benchmark::Counter(static_cast<double>(text.bytes().size()) / 1e6);
}

const bool registered = [] {
    for (const auto& [name, load] : {std::pair{"idle", Load::Idle}, std::pair{"half_busy", Load::HalfBusy},
                                     std::pair{"all_busy", Load::AllBusy}}) {
        benchmark::RegisterBenchmark((std::string("BM_ImportPaths/") + name).c_str(), BM_ImportPaths, load)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(15);
    }
    return true;
}();

}  // namespace
