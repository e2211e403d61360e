// Loading the asset records of a project with 5,000 of them the way the web UI does, through the
// command dispatcher: the broker's read of every record file, the record reader and the compact
// reply. Each iteration also asks the broker itself (Query::LoadAssets) and reads the 5,000 files
// plainly; the counters give the command's time as a multiple of each, measured in the same run.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/setup.hpp"
#include "broker/broker.hpp"
#include "shell/headless/headless_shell.hpp"
#include "types/asset.hpp"

namespace fs = std::filesystem;

namespace {

// The dispatcher's reply is compared with this count, so a reply short of even one record stops
// the run.
constexpr int RECORDS = 5000;

// A file that cannot be opened yields an empty string, not an error.
std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The backend on the headless shell with a created project holding RECORDS image records.
class ProjectWithRecords {
public:
    // The application has to be set up before its first command, and the project created before
    // the records, which are written straight into its folder without passing through the
    // application.
    ProjectWithRecords() {
        root_ = fs::temp_directory_path() / ("asset-load-bench-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        app_ = shell::headless::HeadlessShell::create({root_ / "data", root_ / "logs", root_ / "temp"});
        auto prepared = app::prepare_application(*app_);
        app::setup_application(*app_, std::move(prepared))->wait(std::chrono::seconds(30));
        // The outcome is kept for the benchmark to check, which then skips with a message.
        created_ = app_->call("cmd_create_project", {{"path", root_.string()}, {"name", "novel"}}).ok;
        for (int i = 0; i < RECORDS; ++i) {
            types::AssetMetadata record;
            // The index is padded to twelve digits to keep the UUID shape and make each id
            // distinct: 42 gives 0190d000-0000-7000-8000-000000000042.
            record.id = fmt::format("0190d000-0000-7000-8000-{:012}", i);
            record.asset_type = "image";
            record.source = "relative";
            record.path = fmt::format("resources/{}.png", i);
            record.title = fmt::format("挿絵 {}", i);
            record.is_trashed = false;
            record.created_at = record.updated_at = "2026-01-05T09:00:00+09:00";
            const fs::path file = root_ / "novel" / "AssetMetadata" / (record.id + ".json");
            // The temporary stream closes at the end of this statement, so the record is flushed
            // before anything reads it. It creates no folders: AssetMetadata must exist by now.
            std::ofstream(file, std::ios::binary) << record.to_json();
            files_.push_back(file);
        }
    }
    // The application stops first, since its data, logs and temp folders lie under the root being
    // removed.
    ~ProjectWithRecords() {
        app_->shut_down();
        fs::remove_all(root_);
    }
    bool created() const { return created_; }
    // A failed command counts as zero records, which the caller's comparison with RECORDS turns
    // into a skip.
    std::size_t through_dispatcher() {
        auto reply = app_->call("cmd_load_assets", json::Value::object(), std::chrono::minutes(1));
        return reply.ok ? reply.value["assets"].size() : 0;
    }
    // The caller tests this size only for zero; unlike the dispatcher's result, it is not held
    // against RECORDS.
    std::size_t through_broker() {
        auto text = broker::send_and_await(app_->state<broker::BrokerState>(), broker::query::LoadAssets{});
        return text ? text->size() : 0;
    }
    std::size_t read_files() const {
        std::size_t bytes = 0;
        for (const auto& file : files_) bytes += read_all(file).size();
        return bytes;
    }

private:
    fs::path root_;
    std::shared_ptr<shell::headless::HeadlessShell> app_;
    std::vector<fs::path> files_;
    bool created_ = false;
};

void BM_LoadAssetsThroughDispatcher(benchmark::State& state) {
    ProjectWithRecords project;
    if (!project.created()) return state.SkipWithError("the project was not created");
    // The braces zero the totals; without them a duration of double starts indeterminate.
    std::chrono::duration<double> command{}, broker{}, reading{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (project.through_dispatcher() != RECORDS) return state.SkipWithError("cmd_load_assets failed");
        const auto commanded = std::chrono::steady_clock::now();
        if (project.through_broker() == 0) return state.SkipWithError("LoadAssets failed");
        const auto brokered = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(project.read_files());
        // Each part ends on the clock reading that starts the next, and the sums are updated after
        // the last reading, so the bookkeeping falls in none of the three.
        reading += std::chrono::steady_clock::now() - brokered;
        broker += brokered - commanded;
        command += commanded - start;
    }
    // These are ratios of totals, not means of per-iteration ratios: commands of 30 and 50 ms
    // against readings of 10 and 30 ms give 80 / 40 = 2.
    state.counters["to_reading"] = command / reading;
    state.counters["to_broker"] = command / broker;
    state.counters["broker_to_reading"] = broker / reading;
    // Totals are in seconds, and the flag divides by the iteration count: 2.5 s over 50 iterations
    // is 2500 / 50 = 50 ms.
    const auto per_iteration_ms = [&](std::chrono::duration<double> total) {
        return benchmark::Counter(total.count() * 1000, benchmark::Counter::kAvgIterations);
    };
    state.counters["command_ms"] = per_iteration_ms(command);
    state.counters["broker_ms"] = per_iteration_ms(broker);
    state.counters["reading_ms"] = per_iteration_ms(reading);
}
// The time reported for an iteration spans all three parts; the command's own share is in
// command_ms.
BENCHMARK(BM_LoadAssetsThroughDispatcher)->Unit(benchmark::kMillisecond);

}  // namespace
