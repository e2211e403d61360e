#include "writing_rhythm/manager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <map>
#include <thread>

#include "shell/headless/headless_shell.hpp"
#include "statistics_db/pool.hpp"
#include "statistics_db/writing_chunks.hpp"
#include "support/app_backend.hpp"
#include "support/app_paths.hpp"
#include "support/eventually.hpp"
#include "support/process_log.hpp"
#include "support/temp_dir.hpp"

using namespace writing_rhythm;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t MINUTE = 60000;
constexpr std::int64_t T0 = 1'765'000'020'000;  // a whole minute
static_assert(T0 % MINUTE == 0);

struct Rhythm : ::testing::Test {
    test_support::TempDir dir{"ostrel-rhythm"};
    std::shared_ptr<runtime::ManualClock> clock =
        std::make_shared<runtime::ManualClock>(runtime::Clock::TimePoint(std::chrono::milliseconds(T0)));
    std::shared_ptr<WritingRhythmManager> manager = std::make_shared<WritingRhythmManager>(clock, 5ms);
    std::shared_ptr<shell::headless::HeadlessShell> app;

    void open_db() { ASSERT_TRUE(manager->init_db((dir / "statistics.db").string())); }
    void attach_app() {
        app = shell::headless::HeadlessShell::create(test_support::app_paths_in(dir / "app"));
        manager->set_handle(app);
    }
    std::size_t status_events() const {
        std::size_t n = 0;
        for (const auto& e : app->events()) n += e.event == "wr-status-update";
        return n;
    }
    std::vector<ActivityChunk> stored(const std::string& project) const {
        auto chunks = statistics_db::writing_chunks::load_chunks(*manager->db_pool(), project,
                                                                 std::numeric_limits<std::int64_t>::min(),
                                                                 std::numeric_limits<std::int64_t>::max());
        EXPECT_TRUE(chunks) << chunks.error();
        return chunks ? *chunks : std::vector<ActivityChunk>{};
    }
    // Waits until the project's stored chunks number `count`.
    bool stored_eventually(const std::string& project, std::size_t count) const {
        return test_support::eventually([&] { return stored(project).size() == count; }, 10s);
    }
    // Awaits the save tasks too: none may outlive the test and the process's log.
    void TearDown() override { (void)manager->on_shutdown(); }
};

// Keys per minute of the stored chunks.
std::map<std::int64_t, int> keys_by_minute(const std::vector<ActivityChunk>& chunks) {
    std::map<std::int64_t, int> out;
    for (const auto& c : chunks) out[c.chunk_start] += c.key_count;
    return out;
}

// Another connection of the database holding its write lock until `lock` is reset.
struct HeldWriteLock {
    explicit HeldWriteLock(const std::filesystem::path& file) {
        if (auto opened = statistics_db::Pool::open(file.string())) pool.emplace(std::move(*opened));
        if (pool)
            if (auto acquired = pool->acquire()) connection.emplace(std::move(*acquired));
        if (connection)
            if (auto begun = statistics_db::WriteTransaction::begin(*connection)) lock.emplace(std::move(*begun));
    }
    std::optional<statistics_db::Pool> pool;
    std::optional<statistics_db::Connection> connection;
    std::optional<statistics_db::WriteTransaction> lock;
};

std::size_t failed_saves(const std::string& log) {
    std::size_t failures = 0;
    for (auto at = log.find("Database save failed"); at != std::string::npos;
         at = log.find("Database save failed", at + 1))
        ++failures;
    return failures;
}

}  // namespace

TEST_F(Rhythm, EmptyProjectIdChangesNothing) {
    attach_app();
    manager->push_event("", 1000, T0);
    EXPECT_FALSE(manager->active_chunk());
    EXPECT_FALSE(manager->get_last_project_id());
    EXPECT_EQ(manager->get_status().session_key_count, 0);
    EXPECT_EQ(status_events(), 0u);
}

TEST_F(Rhythm, MinuteRollOverStartsOneSave) {
    attach_app();
    manager->push_event("p", 1000, T0 + 1000);
    manager->push_event("p", 1200, T0 + 2000);
    EXPECT_EQ(manager->active_chunk()->key_count, 2);
    EXPECT_EQ(manager->pending_saves(), 0u);
    const test_support::LogMark mark;
    manager->push_event("p", 1400, T0 + MINUTE + 5);
    EXPECT_EQ(manager->pending_saves(), 1u);
    EXPECT_EQ(manager->active_chunk()->key_count, 1);
    EXPECT_EQ(manager->active_chunk()->chunk_start, T0 + MINUTE);
    EXPECT_TRUE(manager->on_shutdown().has_value() == false);  // no database: the final flush fails
    const std::string log = mark.text();
    EXPECT_NE(log.find("[WRN126] Database pool is None during save_chunk_internal"), std::string::npos) << log;
    EXPECT_EQ(status_events(), 3u);
    const auto last = app->events().back().payload;
    EXPECT_EQ(last["session_key_count"], 3);
    EXPECT_EQ(last.size(), 13u);
}

TEST_F(Rhythm, AKeyInAnEarlierMinuteClosesTheActiveChunkForEveryStepBack) {
    constexpr std::int64_t HOUR = 60 * MINUTE;
    const std::int64_t active = T0 + 5 * HOUR;
    struct Case {
        std::int64_t before;  // how far before the active minute the keys are stamped
        std::int64_t chunk_start;
    };
    for (const auto& c : {Case{1, active - MINUTE}, Case{MINUTE, active - MINUTE}, Case{HOUR, active - HOUR},
                          Case{HOUR + MINUTE / 2, active - HOUR - MINUTE}, Case{5 * HOUR, T0}}) {
        auto keys = std::make_shared<WritingRhythmManager>(clock, 5ms);
        (void)keys->push_event("p", 1000, active + 10);
        (void)keys->push_event("p", 1200, active - c.before);
        (void)keys->push_event("p", 1400, active - c.before);
        ASSERT_TRUE(keys->active_chunk());
        EXPECT_EQ(keys->active_chunk()->chunk_start, c.chunk_start) << c.before;
        EXPECT_EQ(keys->active_chunk()->key_count, 2) << c.before;
        EXPECT_EQ(keys->pending_saves(), 1u) << c.before;  // the active minute was closed and saved
        (void)keys->on_shutdown();
    }
}

TEST_F(Rhythm, AKeyTheDatabaseCannotDateIsRefusedAndChangesNothing) {
    open_db();
    attach_app();
    constexpr std::int64_t DAY = 24 * 60 * MINUTE;
    for (std::int64_t bad : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                             std::int64_t{253402300800000} + 2 * DAY, std::int64_t{-62167219200000} - 2 * DAY}) {
        auto pushed = manager->push_event("p", 1000, bad);
        ASSERT_FALSE(pushed) << bad;
        EXPECT_EQ(pushed.error(),
                  "Key timestamp " + std::to_string(bad) + " lies outside the local calendar years 0000 to 9999");
    }
    EXPECT_FALSE(manager->active_chunk());
    EXPECT_FALSE(manager->get_last_project_id());
    EXPECT_EQ(manager->get_status().session_key_count, 0);
    EXPECT_EQ(manager->get_status().event_count, 0);
    EXPECT_EQ(status_events(), 0u);
    ASSERT_TRUE(manager->push_event("p", 1000, T0));
    ASSERT_TRUE(manager->flush_active_chunk("p"));
    EXPECT_EQ(stored("p").size(), 1u);
}

TEST_F(Rhythm, NegativeTimestampsTruncateTowardZero) {
    manager->push_event("p", 1000, -30000);
    EXPECT_EQ(manager->active_chunk()->chunk_start, 0);
    manager->push_event("p", 1200, -90000);
    EXPECT_EQ(manager->active_chunk()->chunk_start, -60000);
}

TEST_F(Rhythm, SaliencyAndStatusConversions) {
    EXPECT_DOUBLE_EQ(saliency(80, 10), 82.0);
    EXPECT_DOUBLE_EQ(saliency(50, 50), 35.0);
    EXPECT_DOUBLE_EQ(saliency(0, 100), 0.0);
    EXPECT_EQ(saturating_i32(1e12), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(saturating_i32(-1e12), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(saturating_i32(std::nan("")), 0);
    EXPECT_EQ(saturating_i32(-2.9), -2);
    WritingRhythmStatus status;
    status.writing_score = std::numeric_limits<double>::infinity();
    EXPECT_EQ(to_json(status).dump(),
              R"({"writing_score":null,"unfocused_score":0.0,"saliency":0.0,"l1_status":"","d1_status":"",)"
              R"("r_current":0,"w_current":0,"w_limit":0,"calib_progress":0,"is_calibrated":false,)"
              R"("event_count":0,"session_key_count":0,"daily_key_count":0})");
}

TEST_F(Rhythm, CalibrationProgressTruncatesTheQuotient) {
    struct Case {
        int intervals, progress;
    };
    for (const auto& c :
         {Case{0, 0}, Case{29, 28}, Case{37, 37}, Case{57, 56}, Case{58, 57}, Case{99, 99}, Case{100, 100}}) {
        manager->reset();
        std::uint64_t t = 1000;
        for (int i = 0; i <= c.intervals; ++i) manager->push_event("p", t += 100, T0);
        EXPECT_EQ(manager->get_status().calib_progress, c.progress) << c.intervals;
        EXPECT_EQ(manager->get_status().is_calibrated, c.intervals == 100);
    }
}

TEST_F(Rhythm, ResetDiscardsTheMinuteAndStopsTheDecayLoop) {
    attach_app();
    manager->push_event("p", 1000, T0);
    manager->start_decay_task();
    const auto before = status_events();
    manager->reset();
    EXPECT_FALSE(manager->active_chunk());
    EXPECT_FALSE(manager->decay_task_running());
    const auto status = manager->get_status();
    EXPECT_EQ(status.session_key_count, 0);
    EXPECT_EQ(status.daily_key_count, 1);
    EXPECT_EQ(status.event_count, 0);
    EXPECT_EQ(manager->pending_saves(), 0u);
    EXPECT_GE(status_events(), before + 1);
}

TEST_F(Rhythm, DecayLoopSendsOnlyChanges) {
    attach_app();
    manager->start_decay_task();
    std::this_thread::yield();
    // No project seen: the loop stays silent.
    EXPECT_FALSE(test_support::eventually([&] { return status_events() > 0; }, 100ms));
    manager->push_event("p", 1000, T0);                                           // one event of its own
    EXPECT_TRUE(test_support::eventually([&] { return status_events() == 2; }));  // and the loop's first
    // Uncalibrated: nothing moves, nothing more is sent.
    EXPECT_FALSE(test_support::eventually([&] { return status_events() > 2; }, 100ms));
}

TEST_F(Rhythm, DecayOfACalibratedEngineFollowsTheClock) {
    attach_app();
    std::uint64_t t = static_cast<std::uint64_t>(T0);
    for (int i = 0; i <= 100; ++i) manager->push_event("p", t += 100, T0);
    ASSERT_TRUE(manager->get_status().is_calibrated);
    const double unfocused = manager->get_status().unfocused_score;
    manager->start_decay_task();
    clock->set(runtime::Clock::TimePoint(std::chrono::milliseconds(t + 4000)));
    EXPECT_TRUE(test_support::eventually([&] { return manager->get_status().unfocused_score > unfocused + 10; }));
}

TEST_F(Rhythm, ConcurrentStartsLeaveOneStoppableLoop) {
    std::vector<std::thread> starters;
    for (int i = 0; i < 8; ++i) starters.emplace_back([&] { manager->start_decay_task(); });
    for (auto& s : starters) s.join();
    EXPECT_TRUE(manager->decay_task_running());
    manager->stop_decay_task();
    EXPECT_FALSE(manager->decay_task_running());
}

TEST_F(Rhythm, SavesOnARealDatabaseWithTheirLogLines) {
    open_db();
    manager->push_event("p", 1000, T0 + 10);
    const test_support::LogMark mark;
    ASSERT_TRUE(manager->flush_active_chunk("p"));
    const std::string log = mark.text();
    for (const auto& line :
         {fmt::format("[INF115] WritingRhythm: Flushing active chunk starting at: {}\n", T0),
          fmt::format("[INF115] WritingRhythm: Executing DB save for project=p, chunk_start={}\n", T0),
          std::string("[INF115] WritingRhythm: DB save successful\n"),
          std::string("[INF115] WritingRhythm: O1 calculation completed: state=Idle, active_minutes=1, flow_depth=0, "
                      "thinking=0, stress=0\n")})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    EXPECT_EQ(stored("p").size(), 1u);
    auto rows = manager->db_pool()->acquire();
    auto query = rows->prepare("SELECT o1_state, timestamp FROM writing_o1_states");
    ASSERT_TRUE(query->step().value_or(false));
    EXPECT_EQ(query->read_text(0).value(), "Idle");
    EXPECT_EQ(query->read_i64(1).value(), T0);
    // The flushed minute stays active and a second flush stores its newer totals once.
    manager->push_event("p", 1200, T0 + 20);
    ASSERT_TRUE(manager->flush_active_chunk("p"));
    ASSERT_EQ(stored("p").size(), 1u);
    EXPECT_EQ(stored("p")[0].key_count, 2);
}

TEST_F(Rhythm, FlushWithoutDatabaseAnswersNotInitialised) {
    EXPECT_TRUE(manager->flush_active_chunk("p"));  // no chunk: nothing to do
    manager->push_event("p", 1000, T0);
    EXPECT_TRUE(manager->flush_active_chunk(""));
    const test_support::LogMark mark;
    auto flushed = manager->flush_active_chunk("p");
    const std::string log = mark.text();
    ASSERT_FALSE(flushed);
    EXPECT_EQ(flushed.error(), "Database not initialized");
    EXPECT_NE(log.find("[WRN126] Database pool is None during save_chunk_internal"), std::string::npos);
    EXPECT_TRUE(manager->active_chunk());
}

TEST_F(Rhythm, FailingSaveAnswersTheDatabaseError) {
    open_db();
    ASSERT_TRUE(manager->db_pool()->execute("DROP TABLE writing_chunk_states"));
    manager->push_event("p", 1000, T0);
    const test_support::LogMark mark;
    auto flushed = manager->flush_active_chunk("p");
    const std::string log = mark.text();
    ASSERT_FALSE(flushed);
    EXPECT_NE(log.find("[ERR126] Database save failed: " + flushed.error()), std::string::npos) << log;
}

// A flush behind roll-overs that wait for a database another writer holds answers with the
// failure of the save that ran meanwhile instead of waiting as long once more, and the failure
// that repeats is logged once.
TEST_F(Rhythm, AFlushBehindASaveThatFailedMeanwhileAnswersItsFailureAtOnce) {
    open_db();
    const test_support::LogMark mark;
    auto count = [&](const std::string& line) {
        const std::string log = mark.text();
        std::size_t n = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    };
    {
        auto writer = manager->db_pool()->acquire();
        ASSERT_TRUE(writer && writer->execute("BEGIN IMMEDIATE"));
        for (int m = 0; m < 6; ++m) manager->push_event("p", 1000 + m * 100, T0 + m * MINUTE);  // five roll-overs
        ASSERT_TRUE(test_support::eventually([&] { return count("Executing DB save") == 1; }, 10s));
        auto flushed = manager->flush_active_chunk("p");
        ASSERT_FALSE(flushed);
        EXPECT_EQ(flushed.error(), "database is locked");
        EXPECT_EQ(count("Executing DB save"), 1u);
        EXPECT_EQ(count("Database save failed: database is locked"), 1u) << mark.text();
        ASSERT_TRUE(writer->execute("ROLLBACK"));
    }
    ASSERT_TRUE(manager->flush_active_chunk("p"));
    EXPECT_EQ(stored("p").size(), 6u);
    EXPECT_EQ(count("the statistics database takes saves again"), 1u);
}

TEST_F(Rhythm, ChunksKeepTheirProject) {
    open_db();
    manager->push_event("a", 1000, T0 + 1);
    manager->push_event("a", 1100, T0 + 2);
    manager->push_event("b", 1200, T0 + 3);  // same minute, other project: a's minute is closed
    manager->push_event("a", 1300, T0 + 4);  // back in that minute: a's chunk goes on
    ASSERT_TRUE(stored_eventually("b", 1));
    ASSERT_TRUE(stored_eventually("a", 1));
    ASSERT_TRUE(manager->flush_active_chunk("b"));  // the caller's id does not move the chunk
    EXPECT_TRUE(test_support::eventually([&] { return stored("a")[0].key_count == 3; }));
    EXPECT_EQ(stored("b")[0].key_count, 1);
}

TEST_F(Rhythm, FinishedSavesLeaveThePendingList) {
    open_db();
    constexpr int MINUTES = 12;
    for (int m = 0; m < MINUTES; ++m) {
        manager->push_event("p", 1000 + m * 100, T0 + m * MINUTE);
        if (m > 0) {
            ASSERT_TRUE(stored_eventually("p", m));
        }
    }
    // The newest saves only: a task may end a little after its minute is stored, or after a
    // task before it stored that minute too.
    EXPECT_LT(manager->pending_saves(), static_cast<std::size_t>(MINUTES - 1));
}

TEST_F(Rhythm, ShutdownAwaitsEarlierSavesThenFlushes) {
    open_db();
    // Marked before the keys: the earlier minutes' saves may finish before the shutdown starts.
    const test_support::LogMark mark;
    for (int m = 0; m < 4; ++m) manager->push_event("p", 1000 + m * 100, T0 + m * MINUTE);
    ASSERT_TRUE(manager->on_shutdown());
    const std::string log = mark.text();
    const auto chunks = stored("p");
    ASSERT_EQ(chunks.size(), 4u);
    for (int m = 0; m < 4; ++m) EXPECT_EQ(chunks[m].chunk_start, T0 + m * MINUTE);
    const auto first = log.find("WritingRhythmManager: Shutting down and performing final flush...");
    const auto flush = log.find(fmt::format("Flushing active chunk starting at: {}", T0 + 3 * MINUTE));
    const auto done = log.find("WritingRhythmManager: Shutdown complete.");
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(first, flush);
    EXPECT_LT(flush, done);
    EXPECT_NE(done, std::string::npos);
    // every earlier minute was stored before the final flush
    EXPECT_LT(log.rfind(fmt::format("chunk_start={}", T0 + 2 * MINUTE)), flush);
}

TEST_F(Rhythm, ShutdownWithoutProjectFlushesNothing) {
    const test_support::LogMark mark;
    ASSERT_TRUE(manager->on_shutdown());
    const std::string log = mark.text();
    EXPECT_NE(log.find("[INF133] WritingRhythmManager: Shutting down and performing final flush..."),
              std::string::npos);
    EXPECT_NE(log.find("[INF133] WritingRhythmManager: Shutdown complete."), std::string::npos);
    EXPECT_EQ(log.find("Flushing"), std::string::npos);
}

TEST_F(Rhythm, ParallelPushesDecayAndFlushesKeepEveryKey) {
    open_db();
    attach_app();
    manager->start_decay_task();
    constexpr int THREADS = 4, KEYS = 300;
    std::atomic<bool> typing{true};
    std::thread flusher([&] {
        while (typing) (void)manager->flush_active_chunk("p");
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < THREADS; ++w)
        writers.emplace_back([&, w] {
            for (int k = 0; k < KEYS; ++k) {
                const std::int64_t at = T0 + (k * 1000) + w;  // five minutes of keys
                manager->push_event("p", static_cast<std::uint64_t>(at), at);
                (void)manager->get_status();
            }
        });
    for (auto& w : writers) w.join();
    typing = false;
    flusher.join();
    ASSERT_TRUE(manager->on_shutdown());
    EXPECT_EQ(manager->get_status().session_key_count, THREADS * KEYS);
    int stored_keys = 0;
    for (const auto& c : stored("p")) stored_keys += c.key_count;
    EXPECT_EQ(stored_keys, THREADS * KEYS);
}

// A writer's stream with the clock set back 2 h 30 min onto minutes already typed, then moved
// forward 3 days, flushed now and then as the periodic flush does: every key is stored once,
// in the minute it was stamped with.
TEST_F(Rhythm, AStreamWithTheClockSetBackAndForwardStoresExactlyTheKeysPushed) {
    open_db();
    constexpr std::int64_t HOUR = 60 * MINUTE, DAY = 24 * HOUR, KEY_GAP = 13000;
    struct Stretch {
        std::int64_t from, length;
    };
    const std::int64_t start = T0 + 3 * HOUR;
    const std::int64_t back = start + 40 * MINUTE - (2 * HOUR + 30 * MINUTE);  // types on into the first stretch
    const std::vector<Stretch> stretches = {
        {start, 40 * MINUTE}, {back, 2 * HOUR}, {back + 2 * HOUR + 3 * DAY, 20 * MINUTE}};
    std::map<std::int64_t, int> pushed;
    std::uint64_t ms = 1000;
    int keys = 0;
    for (const auto& s : stretches)
        for (std::int64_t at = s.from; at < s.from + s.length; at += KEY_GAP) {
            ASSERT_TRUE(manager->push_event("p", ms += 130, at));
            ++pushed[at / MINUTE * MINUTE];
            if (++keys % 10 == 0) {
                ASSERT_TRUE(manager->flush_active_chunk("p"));
            }
        }
    ASSERT_GT(pushed.size(), stretches.size() * 20);
    ASSERT_TRUE(manager->on_shutdown());
    EXPECT_EQ(keys_by_minute(stored("p")), pushed);
    auto connection = manager->db_pool()->acquire();
    auto day_keys = connection->prepare("SELECT SUM(key_count) FROM daily_activity_stats");
    ASSERT_TRUE(day_keys->step().value_or(false));
    EXPECT_EQ(day_keys->read_i64(0).value(), keys);
}

// A finished minute whose store fails stays in memory: a flush answers the failure while it
// is unsaved and stores it once the database takes it.
TEST_F(Rhythm, AFailedStoreIsKeptAndStoredWithTheNextSave) {
    open_db();
    ASSERT_TRUE(manager->db_pool()->execute(
        fmt::format("CREATE TRIGGER refuse BEFORE INSERT ON writing_chunks WHEN NEW.chunk_start = {} "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                    T0)));
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(manager->push_event("p", 1000 + k * 100, T0 + k));
    const test_support::LogMark mark;
    ASSERT_TRUE(manager->push_event("p", 1400, T0 + MINUTE));  // closes the refused minute
    auto flushed = manager->flush_active_chunk("p");
    ASSERT_FALSE(flushed);
    EXPECT_EQ(flushed.error(), "refused");
    EXPECT_NE(mark.text().find("[ERR126] Database save failed: refused"), std::string::npos);
    ASSERT_TRUE(manager->db_pool()->execute("DROP TRIGGER refuse"));
    ASSERT_TRUE(manager->flush_active_chunk("p"));
    EXPECT_EQ(keys_by_minute(stored("p")), (std::map<std::int64_t, int>{{T0, 3}, {T0 + MINUTE, 1}}));
}

// Minutes finished before the database opens are stored once it is there.
TEST_F(Rhythm, MinutesFinishedWithoutADatabaseAreStoredOnceItOpens) {
    for (int m = 0; m < 3; ++m) ASSERT_TRUE(manager->push_event("p", 1000 + m * 100, T0 + m * MINUTE));
    EXPECT_FALSE(manager->flush_active_chunk("p"));
    open_db();
    ASSERT_TRUE(manager->on_shutdown());
    EXPECT_EQ(keys_by_minute(stored("p")),
              (std::map<std::int64_t, int>{{T0, 1}, {T0 + MINUTE, 1}, {T0 + 2 * MINUTE, 1}}));
}

// Past a day of finished minutes waiting, the oldest goes, with a warning naming its keys.
TEST_F(Rhythm, UnsavedMinutesAreBoundedDroppingTheOldest) {
    constexpr int KEPT = 1440;
    const test_support::LogMark mark;
    ASSERT_TRUE(manager->push_event("p", 1000, T0));
    ASSERT_TRUE(manager->push_event("p", 1100, T0 + 1));
    for (int m = 1; m <= KEPT + 1; ++m) ASSERT_TRUE(manager->push_event("p", 1000 + m * 100, T0 + m * MINUTE));
    const std::string warning = fmt::format(
        "[WRN126] WritingRhythm: Dropped 2 unsaved keys of the minute starting at {}: more than 1440 finished minutes "
        "wait for the database",
        T0);
    const std::string log = mark.text();
    EXPECT_NE(log.find(warning), std::string::npos);
    EXPECT_EQ(log.find("Dropped 1 unsaved keys"), std::string::npos);  // only the oldest went
    EXPECT_FALSE(manager->on_shutdown());
}

// The database held by another writer past the busy timeout: the minute whose store failed
// is stored once the lock goes.
TEST_F(Rhythm, ASaveFailedByALockedDatabaseIsStoredOnceTheLockGoes) {
    open_db();
    auto other = statistics_db::Pool::open((dir / "statistics.db").string());
    ASSERT_TRUE(other);
    {
        auto holder = other->acquire();
        ASSERT_TRUE(holder);
        auto lock = statistics_db::WriteTransaction::begin(*holder);
        ASSERT_TRUE(lock);
        const test_support::LogMark mark;
        for (int k = 0; k < 5; ++k) ASSERT_TRUE(manager->push_event("p", 1000 + k * 100, T0 + k));
        ASSERT_TRUE(manager->push_event("p", 1600, T0 + MINUTE));
        ASSERT_TRUE(test_support::eventually(
            [&] { return mark.text().find("Database save failed: database is locked") != std::string::npos; }, 30s));
    }
    ASSERT_TRUE(manager->flush_active_chunk("p"));
    EXPECT_EQ(keys_by_minute(stored("p")), (std::map<std::int64_t, int>{{T0, 5}, {T0 + MINUTE, 1}}));
}

// A flush asked for behind queued roll-overs while another writer holds the database: the
// roll-overs give way to it instead of each waiting out the busy timeout first, so no more
// than the one already waiting and the flush's own attempt fail before it answers.
TEST_F(Rhythm, AFlushBehindQueuedRollOversWaitsOutTheLockedDatabaseAboutOnce) {
    open_db();
    HeldWriteLock held(dir / "statistics.db");
    ASSERT_TRUE(held.lock);
    const test_support::LogMark mark;
    constexpr int ROLL_OVERS = 5;
    for (int m = 0; m <= ROLL_OVERS; ++m) ASSERT_TRUE(manager->push_event("p", 1000 + m * 100, T0 + m * MINUTE));
    // One roll-over waits on the database; the others queue behind it, and then the flush.
    ASSERT_TRUE(test_support::eventually(
        [&] { return mark.text().find("WritingRhythm: Executing DB save") != std::string::npos; }));
    auto flushed = manager->flush_active_chunk("p");
    ASSERT_FALSE(flushed);
    EXPECT_EQ(flushed.error(), "database is locked");
    const std::string log = mark.text();
    const std::size_t failures = failed_saves(log);
    EXPECT_LE(failures, 2u) << log;
    held.lock.reset();
    ASSERT_TRUE(manager->flush_active_chunk("p"));
    EXPECT_EQ(stored("p").size(), static_cast<std::size_t>(ROLL_OVERS + 1));
}

// Roll-overs queued while another writer holds the database: each pass stores every waiting
// minute, so the queued ones give way to the latest instead of each waiting out the lock in
// turn before the shut-down's own save.
TEST_F(Rhythm, QueuedRollOversOnALockedDatabaseWaitOutTheLockOnceBeforeTheShutDownSave) {
    open_db();
    HeldWriteLock held(dir / "statistics.db");
    ASSERT_TRUE(held.lock);
    const test_support::LogMark mark;
    constexpr int ROLL_OVERS = 5;
    for (int m = 0; m <= ROLL_OVERS; ++m) ASSERT_TRUE(manager->push_event("p", 1000 + m * 100, T0 + m * MINUTE));
    // Waits for every queued roll-over, then tries its own save.
    EXPECT_FALSE(manager->on_shutdown());
    const std::string log = mark.text();
    const std::size_t failures = failed_saves(log);
    // At most the roll-over that got the database first, the latest one and the shut-down's.
    EXPECT_LE(failures, 3u) << log;
    held.lock.reset();
    ASSERT_TRUE(manager->on_shutdown());
    EXPECT_EQ(stored("p").size(), static_cast<std::size_t>(ROLL_OVERS + 1));
}
