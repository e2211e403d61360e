// The statistics queries over a year of writing: eight hours of one-minute chunks a day
// (about 175,000 chunks) in a real "statistics.db". Each benchmark reports, beside its own
// time, "x_count": its time as a multiple of a bare SELECT COUNT(*) FROM writing_chunks
// measured in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "statistics_db/stats.hpp"
#include "statistics_db/writing_chunks.hpp"
#include "writing_rhythm/manager.hpp"

namespace fs = std::filesystem;

namespace {

// Fills one database with 365 days of 480 chunks, 175,200 in all, and times queries and saves
// against it. The data is built on the first call of year() and shared by the benchmarks until the
// process ends. Each benchmark passes its operation to run_with_ratio, which first times the plain
// count and then reports the operation as a multiple of it.
constexpr int DAYS = 365;
constexpr int MINUTES_A_DAY = 8 * 60;
// The same sixteen bytes as the blob inserted into projects, so BM_SaveChunk saves under the
// project that owns the filled chunks.
constexpr const char* PROJECT = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Returns milliseconds since the epoch. mktime reads the fields in the process's time zone, so TZ
// must be set first: under Asia/Tokyo, 2024-01-01 gives 1704034800000, which is 15:00 UTC of the
// day before.
std::int64_t local_midnight(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

class YearOfWriting {
public:
    YearOfWriting() {
        // Comes before local_midnight and the 'localtime' in the daily insert, which both depend
        // on it. This zone has no daylight saving in 2024, so stepping by 86400000 ms lands on
        // midnight each day.
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        root_ = fs::temp_directory_path() / ("statistics-bench-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        (void)manager_.init_db((root_ / "statistics.db").string()).value();
        pool_ = *manager_.db_pool();
        first_day_ = local_midnight(2024, 1, 1);
        fill();
    }
    ~YearOfWriting() { fs::remove_all(root_); }

    const statistics_db::Pool& pool() const { return *pool_; }
    std::int64_t first_day() const { return first_day_; }

private:
    // Rows as the chunk storage writes them, in one transaction for speed.
    void fill() {
        auto connection = pool_->acquire().value();
        auto transaction = statistics_db::WriteTransaction::begin(connection).value();
        (void)connection
            .execute(
                "INSERT INTO projects (uuid, name, created_at) VALUES (X'0f8fad5bd9cb469fa16570867728950e', "
                "'Project', 0)")
            .value();
        auto chunk = connection
                         .prepare(
                             "INSERT INTO writing_chunks (chunk_start, key_count, writing_sum, writing_count) "
                             "VALUES (?, 40, 12.5, 40)")
                         .value();
        // Project 1 is the row inserted above, the first in a new database.
        auto context =
            connection.prepare("INSERT INTO writing_chunk_contexts (chunk_id, project_id) VALUES (?, 1)").value();
        auto states = connection
                          .prepare(
                              "INSERT INTO writing_chunk_states VALUES (?, 'o1_v1', 20000.0, 5000.0, 15000.0, "
                              "20000.0)")
                          .value();
        // The totals are 480 times the chunk values: 480 x 40 keys is 19200, 480 x 20000 ms of
        // flow is 9600000. Change the chunk inserts and these must follow.
        auto day_row = connection
                           .prepare(
                               "INSERT INTO daily_activity_stats (project_id, date, total_writing_ms, key_count, "
                               "max_continuous_ms, flow_ms, stress_ms, thinking_ms, normal_ms) VALUES (1, "
                               "date(? / 1000, 'unixepoch', 'localtime'), 28800000, 19200, 28800000, 9600000.0, "
                               "2400000.0, 7200000.0, 9600000.0)")
                           .value();
        for (int day = 0; day < DAYS; ++day) {
            // The 64-bit operand is needed: from day 25 on, the product no longer fits in an int.
            auto nine = first_day_ + std::int64_t{day} * 86400000 + 9 * 3600000;
            for (int minute = 0; minute < MINUTES_A_DAY; ++minute) {
                chunk.bind_i64(1, nine + minute * 60000);
                (void)chunk.run().value();
                // Read before the context insert, which could replace the last row id with its
                // own.
                auto id = connection.last_insert_rowid();
                context.bind_i64(1, id);
                (void)context.run().value();
                states.bind_i64(1, id);
                (void)states.run().value();
                // A statement that has been stepped must be reset before SQLite accepts new
                // bindings for it.
                chunk.reset();
                context.reset();
                states.reset();
            }
            day_row.bind_i64(1, nine);
            (void)day_row.run().value();
            day_row.reset();
        }
        (void)transaction.commit().value();
    }

    fs::path root_;
    // Declared before pool_, so the pool handle is destroyed first.
    writing_rhythm::WritingRhythmManager manager_;
    std::optional<statistics_db::Pool> pool_;
    std::int64_t first_day_ = 0;
};

YearOfWriting& year() {
    static YearOfWriting data;
    return data;
}

// Acquiring a connection and preparing the statement are part of each count, and so of the
// baseline.
std::int64_t count_chunks() {
    auto connection = year().pool().acquire().value();
    auto stmt = connection.prepare("SELECT COUNT(*) FROM writing_chunks").value();
    (void)stmt.step().value();
    return stmt.read_i64(0).value();
}

// Mean seconds of the bare count over a few runs.
double count_seconds() {
    constexpr int RUNS = 20;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < RUNS; ++i) benchmark::DoNotOptimize(count_chunks());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / RUNS;
}

void run_with_ratio(benchmark::State& state, const std::function<void()>& operation) {
    // Forces the fill before a clock starts; otherwise the first baseline would include building
    // the whole year.
    year();
    double baseline = count_seconds();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) operation();
    double each = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                  static_cast<double>(state.iterations());
    // An operation of 6 ms against a count of 2 ms reports 3.
    state.counters["x_count"] = each / baseline;
}

// Times the baseline against itself, so a ratio far from 1 shows how noisy the run is.
void BM_CountChunks(benchmark::State& state) {
    run_with_ratio(state, [] { benchmark::DoNotOptimize(count_chunks()); });
}

void BM_HourlyStats(benchmark::State& state) {
    auto day = year().first_day() + 180 * std::int64_t{86400000};
    run_with_ratio(state, [&] { benchmark::DoNotOptimize(statistics_db::stats::hourly_stats(year().pool(), day)); });
}

void BM_MinuteStats(benchmark::State& state) {
    // 10:00 on day 180, inside the filled hours of 9:00 to 17:00, so all sixty minutes have a
    // chunk.
    auto hour = year().first_day() + 180 * std::int64_t{86400000} + 10 * 3600000;
    run_with_ratio(state, [&] { benchmark::DoNotOptimize(statistics_db::stats::minute_stats(year().pool(), hour)); });
}

void BM_DailyStatsOverTheYear(benchmark::State& state) {
    auto from = year().first_day();
    // The last millisecond of the final filled day, 30 December, as 2024 is a leap year.
    auto to = from + DAYS * std::int64_t{86400000} - 1;
    run_with_ratio(state,
                   [&] { benchmark::DoNotOptimize(statistics_db::stats::daily_stats(year().pool(), from, to)); });
}

void BM_AggregateStats(benchmark::State& state) {
    // A fixed moment instead of the real clock, so the result doesn't shift with the date of the
    // run; 165 filled days lie after it.
    auto now = year().first_day() + 200 * std::int64_t{86400000};
    run_with_ratio(state, [&] { benchmark::DoNotOptimize(statistics_db::stats::aggregate_stats(year().pool(), now)); });
}

void BM_SaveChunk(benchmark::State& state) {
    // One more copy of a minute in the middle of the year: an update with its day's run and
    // the streak over the newest days; with 1, as a flush stores it, after the copy before.
    const bool after_its_copy = state.range(0) == 1;
    auto minute = year().first_day() + 180 * std::int64_t{86400000} + 10 * 3600000;
    int keys = 40;
    statistics_db::writing_chunks::StoredCopies stored;
    run_with_ratio(state, [&] {
        auto chunk = statistics_db::ActivityChunk::starting_at(minute);
        // Grows with each save, 41, 42 and so on, so no copy equals the one before.
        chunk.key_count = ++keys;
        auto saved =
            statistics_db::writing_chunks::save_chunk(year().pool(), PROJECT, chunk, runtime::system_clock(), stored);
        // With 0 the map stays empty for the whole run; with 1 each save after the first
        // successful one is handed the copy stored before it.
        if (saved && after_its_copy) stored[saved->file] = chunk;
        benchmark::DoNotOptimize(saved);
    });
}

}  // namespace

BENCHMARK(BM_CountChunks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HourlyStats)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MinuteStats)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DailyStatsOverTheYear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AggregateStats)->Unit(benchmark::kMicrosecond);
// Registered last, as it writes to the shared year: in the default order the queries above run on
// the data as filled.
BENCHMARK(BM_SaveChunk)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
