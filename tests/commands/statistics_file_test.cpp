// What happens to "statistics.db" while the backend runs, through the real backend (ov-ipc):
// the file removed, the disk it lies on full, other programs reading and writing it. Every
// acknowledged key must end up in the file at the path.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "statistics_db/pool.hpp"
#include "statistics_db/writing_chunks.hpp"
#include "support/ov_ipc.hpp"
#include "support/process.hpp"
#include "support/small_tmpfs.hpp"
#include "support/temp_dir.hpp"
#include "writing_rhythm/manager.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;

const char* const UUID = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::int64_t MINUTE = 60000;
constexpr std::int64_t MINUTE0 = 1718413200000;  // a whole minute

// Keys per minute of the project in the database file at `path`, as a new reader finds it.
std::map<std::int64_t, int> keys_by_minute(const fs::path& path) {
    std::map<std::int64_t, int> out;
    if (!fs::exists(path)) return out;
    auto pool = statistics_db::Pool::open(path.string());
    if (!pool) return out;
    auto chunks = statistics_db::writing_chunks::load_chunks(*pool, UUID, std::numeric_limits<std::int64_t>::min(),
                                                             std::numeric_limits<std::int64_t>::max());
    if (chunks)
        for (const auto& c : *chunks) out[c.chunk_start] += c.key_count;
    return out;
}

int total(const std::map<std::int64_t, int>& keys) {
    int sum = 0;
    for (const auto& [minute, n] : keys) sum += n;
    return sum;
}

struct StatisticsFile : ::testing::Test {
    // Pushes `keys` keys into each of the minutes from `first` on, every key answered.
    static void type(test_support::OvIpcSession& session, std::int64_t first, int minutes, int keys) {
        for (int m = 0; m < minutes; ++m)
            for (int k = 0; k < keys; ++k) {
                const std::int64_t at = first + m * MINUTE + k * 10;
                ASSERT_EQ(session.call("wr_push_event", {{"projectId", UUID}, {"ms", at}, {"timestamp", at}})["ok"],
                          Value(nullptr));
            }
    }
    static Value flush(test_support::OvIpcSession& session) {
        return session.call("wr_flush", {{"projectId", UUID}, {"debugTempId", "t"}});
    }
    // Statistics queries sent without waiting for their answers, `rounds` times three.
    static void query(test_support::OvIpcSession& session, int rounds) {
        for (int i = 0; i < rounds; ++i) {
            session.send(test_support::invoke("get_wr_daily_stats",
                                              {{"projectId", UUID}, {"fromMs", 0}, {"toMs", MINUTE0 + 86400000}}));
            session.send(test_support::invoke("get_wr_hourly_stats", {{"projectId", UUID}, {"dayStartMs", MINUTE0}}));
            session.send(test_support::invoke("get_wr_minute_stats", {{"projectId", UUID}, {"hourStartMs", MINUTE0}}));
        }
    }
};

// What `PRAGMA integrity_check` says of the file.
std::string integrity(const fs::path& path) {
    auto pool = statistics_db::Pool::open(path.string());
    if (!pool) return pool.error();
    auto connection = pool->acquire();
    if (!connection) return connection.error();
    auto check = connection->prepare("PRAGMA integrity_check");
    if (!check) return check.error();
    auto row = check->step();
    if (!row) return row.error();
    return check->read_text(0).value_or("no answer");
}

// The sqlite3 shell, as a writer's own scripts and tools use the file; the tests that need it
// skip where it is not installed.
std::optional<fs::path> sqlite_shell() { return test_support::find_program("sqlite3"); }

// Another process opens the live file, runs one thing and closes it (the sqlite3 shell, a
// status script, a backup as the README gives it, a checkpoint): the backend's connections still hold the
// file, so the other process neither takes the log for a leftover nor changes how the file is
// kept, and the backend goes on storing every key without noticing anything.
TEST_F(StatisticsFile, AnotherProcessThatOpensAndClosesTheLiveFileLeavesItsLogInPlace) {
    const auto sqlite = sqlite_shell();
    if (!sqlite) GTEST_SKIP() << "sqlite3 is not installed (scripts/setup installs it)";
    struct Case {
        const char* name;
        std::string command;
        const char* refused_answer;  // what the other process must not be told, if anything
    };
    const Case cases[] = {
        {"a reader", "SELECT sum(key_count) FROM writing_chunks", nullptr},
        {"a backup", ".backup backup.db", nullptr},
        {"a change of journal mode", "PRAGMA journal_mode = DELETE", "delete\n"},
        // They write the file, as no backup copied back over it does.
        {"a checkpoint", "PRAGMA wal_checkpoint", nullptr},
        {"a truncating checkpoint", "PRAGMA wal_checkpoint(TRUNCATE)", nullptr},
    };
    for (const auto& c : cases) {
        test_support::TempDir dir{"ostrel-stats-file"};
        const fs::path database = dir / "data" / "statistics.db";
        test_support::OvIpcSession session(dir.path());
        query(session, 2);  // several connections, each holding the file
        type(session, MINUTE0, 1, 100);
        ASSERT_EQ(flush(session)["ok"], Value(nullptr)) << c.name;
        type(session, MINUTE0 + MINUTE, 1, 10);
        ASSERT_EQ(flush(session)["ok"], Value(nullptr)) << c.name;
        const auto outside = test_support::run_program(*sqlite, {database.string(), c.command}, dir.path());
        if (c.refused_answer) {
            EXPECT_NE(outside.out, c.refused_answer) << c.name << outside.err;
        }
        EXPECT_TRUE(fs::exists(dir / "data" / "statistics.db-wal")) << c.name << outside.out << outside.err;
        type(session, MINUTE0 + MINUTE, 1, 30);
        EXPECT_EQ(flush(session)["ok"], Value(nullptr)) << c.name;
        const auto run = session.finish();
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.all_output.find("Statistics database"), std::string::npos) << c.name << run.all_output;
        EXPECT_EQ(integrity(database), "ok") << c.name;
        EXPECT_EQ(keys_by_minute(database), (std::map<std::int64_t, int>{{MINUTE0, 100}, {MINUTE0 + MINUTE, 40}}))
            << c.name << run.all_output;
    }
}

// Typing while other processes read the file and write a table of their own into it, each
// opening and closing it again and again: the file stays whole and holds every key.
TEST_F(StatisticsFile, TypingBesideAnOutsideReaderAndWriterKeepsEveryKeyInAWholeFile) {
    const auto sqlite = sqlite_shell();
    if (!sqlite) GTEST_SKIP() << "sqlite3 is not installed (scripts/setup installs it)";
    test_support::TempDir dir{"ostrel-stats-file"};
    const fs::path database = dir / "data" / "statistics.db";
    test_support::OvIpcSession session(dir.path());
    type(session, MINUTE0, 1, 10);
    ASSERT_EQ(flush(session)["ok"], Value(nullptr));
    std::atomic<bool> done = false;
    std::atomic<int> outside_runs = 0;
    auto outside = [&](std::string command) {
        return std::thread([&, command] {
            while (!done) {
                (void)test_support::run_program(*sqlite, {"-cmd", ".timeout 2000", database.string(), command});
                ++outside_runs;
            }
        });
    };
    std::thread reader = outside("SELECT sum(key_count) FROM writing_chunks");
    std::thread writer = outside("CREATE TABLE IF NOT EXISTS notes (n); INSERT INTO notes VALUES (1)");
    std::map<std::int64_t, int> typed{{MINUTE0, 10}};
    constexpr int ROUNDS = 40;
    for (int round = 1; round <= ROUNDS; ++round) {
        const std::int64_t minute = MINUTE0 + round * MINUTE;
        type(session, minute, 1, 20);
        typed[minute] = 20;
        EXPECT_EQ(flush(session)["ok"], Value(nullptr)) << round;
    }
    done = true;
    reader.join();
    writer.join();
    const auto run = session.finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_GT(outside_runs, 2);
    EXPECT_EQ(run.all_output.find("Statistics database"), std::string::npos) << run.all_output;
    EXPECT_EQ(integrity(database), "ok");
    EXPECT_EQ(keys_by_minute(database), typed) << run.all_output;
}

// Removed with its journal files after a flush (a cleanup tool, a sync client): the next
// save finds the path empty, makes the file afresh and stores there every minute still held,
// the one flushed before the removal among them.
TEST_F(StatisticsFile, ADatabaseRemovedWhileTheBackendRunsIsMadeAfreshWithEveryMinuteStillHeld) {
    test_support::TempDir dir{"ostrel-stats-file"};
    const fs::path database = dir / "data" / "statistics.db";
    test_support::OvIpcSession session(dir.path());
    type(session, MINUTE0, 1, 100);
    ASSERT_EQ(flush(session)["ok"], Value(nullptr));
    for (const char* name : {"statistics.db", "statistics.db-wal", "statistics.db-shm"})
        fs::remove(dir / "data" / name);
    type(session, MINUTE0 + MINUTE, 2, 100);
    EXPECT_EQ(flush(session)["ok"], Value(nullptr));
    const auto run = session.finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(keys_by_minute(database),
              (std::map<std::int64_t, int>{{MINUTE0, 100}, {MINUTE0 + MINUTE, 100}, {MINUTE0 + 2 * MINUTE, 100}}));
    EXPECT_NE(run.all_output.find("Statistics database " + database.string() + " was removed or replaced while in use"),
              std::string::npos)
        << run.all_output;
}

// The log removed beside the file while queries read it (a cleanup tool that takes "-wal" for
// a leftover): the connections that hold the removed log are all closed before another opens,
// the last of them copying its committed pages into the file, so the file stays whole and no
// acknowledged key is lost.
TEST_F(StatisticsFile, ALogRemovedWhileQueriesReadItLeavesTheFileWholeWithEveryKey) {
    // The moment the log goes decides what is lost: a few runs.
    for (int attempt = 0; attempt < 3; ++attempt) {
        test_support::TempDir dir{"ostrel-stats-file"};
        const fs::path database = dir / "data" / "statistics.db";
        test_support::OvIpcSession session(dir.path());
        type(session, MINUTE0, 1, 200);
        ASSERT_EQ(flush(session)["ok"], Value(nullptr)) << attempt;
        query(session, 1);
        type(session, MINUTE0 + MINUTE, 1, 300);
        ASSERT_TRUE(fs::remove(dir / "data" / "statistics.db-wal"));
        std::map<std::int64_t, int> typed{{MINUTE0, 200}, {MINUTE0 + MINUTE, 300}};
        for (int round = 0; round < 5; ++round) {
            query(session, 4);  // more at once than before: the backend opens connections for them
            const std::int64_t minute = MINUTE0 + (2 + round) * MINUTE;
            type(session, minute, 1, 200);
            typed[minute] = 200;
            EXPECT_EQ(flush(session)["ok"], Value(nullptr)) << attempt << " " << round;
        }
        const auto run = session.finish();
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(integrity(database), "ok") << attempt;
        EXPECT_EQ(keys_by_minute(database), typed) << attempt;
        EXPECT_NE(run.all_output.find("statistics.db-wal was removed or replaced while in use"), std::string::npos)
            << run.all_output;
    }
}

// A copy of the live file beside its folder, made as a backup tool makes one.
fs::path copy_of(const fs::path& data) {
    const auto copy = data.parent_path() / "copy.db";
    auto reader = statistics_db::Pool::open((data / "statistics.db").string());
    EXPECT_TRUE(reader && reader->execute("VACUUM INTO '" + copy.string() + "'"));
    return copy;
}

// The file goes away and comes back while keys are typed into a minute it holds: moved away
// and back, its folder gone for a flush, a copy of it put in its place, or an older copy put
// back over it or onto its path. The file that comes back is known again, so the minute counts
// each key once.
TEST_F(StatisticsFile, AFileThatComesBackCountsEveryKeyOnce) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&data)> away, back;  // `away` after the first flush
        int keys_while_away;
    };
    const Case cases[] = {
        {"the file moved away and back",
         [](const fs::path& data) { fs::rename(data / "statistics.db", data.parent_path() / "away.db"); },
         [](const fs::path& data) { fs::rename(data.parent_path() / "away.db", data / "statistics.db"); }, 20},
        {"the folder gone for a flush",
         [](const fs::path& data) {
             fs::rename(data, data.parent_path() / "away");
             test_support::write_file(data, "");  // no folder can be made there either
         },
         [](const fs::path& data) {
             fs::remove(data);
             fs::rename(data.parent_path() / "away", data);
         },
         20},
        {"a copy put in its place", [](const fs::path& data) { fs::rename(copy_of(data), data / "statistics.db"); },
         [](const fs::path&) {}, 30},
        // An older copy of the file put back: the minute it holds has fewer keys than stored.
        {"an older copy copied over it", [](const fs::path& data) { (void)copy_of(data); },
         [](const fs::path& data) {
             fs::copy_file(data.parent_path() / "copy.db", data / "statistics.db",
                           fs::copy_options::overwrite_existing);
         },
         30},
        {"an older copy renamed onto it", [](const fs::path& data) { (void)copy_of(data); },
         [](const fs::path& data) { fs::rename(data.parent_path() / "copy.db", data / "statistics.db"); }, 30},
    };
    for (const auto& c : cases) {
        test_support::TempDir dir{"ostrel-stats-file"};
        const fs::path data = dir / "data";
        test_support::OvIpcSession session(dir.path());
        type(session, MINUTE0, 1, 100);
        ASSERT_EQ(flush(session)["ok"], Value(nullptr)) << c.name;
        c.away(data);
        type(session, MINUTE0, 1, c.keys_while_away);
        (void)flush(session);  // fails, or goes into a file made meanwhile
        c.back(data);
        EXPECT_EQ(flush(session)["ok"], Value(nullptr)) << c.name;
        const auto run = session.finish();
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(keys_by_minute(data / "statistics.db"),
                  (std::map<std::int64_t, int>{{MINUTE0, 100 + c.keys_while_away}}))
            << c.name << run.all_output;
    }
}

// The file overwritten in place while in use (a backup copied over it, a tool writing over its
// first pages): the pool notices, drops the log that belongs to the old content and takes the
// path as a new file, so a flush never answers ok for keys that went into no file.
TEST_F(StatisticsFile, AFileOverwrittenInPlaceIsNoticedAndNoFlushAnswersOkForKeysInNoFile) {
    constexpr std::int64_t OTHER_MINUTE = MINUTE0 - 86400000;
    test_support::TempDir dir{"ostrel-stats-file"};
    const fs::path other = dir / "other.db";
    {
        auto manager = std::make_shared<::writing_rhythm::WritingRhythmManager>();
        ASSERT_TRUE(manager->init_db(other.string()));
        for (int k = 0; k < 7; ++k) ASSERT_TRUE(manager->push_event(UUID, OTHER_MINUTE + k, OTHER_MINUTE + k));
        ASSERT_TRUE(manager->on_shutdown());
    }
    struct Case {
        const char* name;
        std::function<void(const fs::path& database)> overwrite;
        std::map<std::int64_t, int> stored;  // none: the file is no database any more
    };
    const Case cases[] = {
        {"a backup copied over it",
         [&](const fs::path& database) { fs::copy_file(other, database, fs::copy_options::overwrite_existing); },
         {{OTHER_MINUTE, 7}, {MINUTE0, 130}}},
        {"its first pages written over",
         [](const fs::path& database) {
             std::fstream out(database, std::ios::in | std::ios::out | std::ios::binary);
             const std::string garbage(8192, 'x');
             out.write(garbage.data(), garbage.size());
         },
         {}},
    };
    for (const auto& c : cases) {
        test_support::TempDir run_dir{"ostrel-stats-file"};
        const fs::path database = run_dir / "data" / "statistics.db";
        test_support::OvIpcSession session(run_dir.path());
        type(session, MINUTE0, 1, 100);
        ASSERT_EQ(flush(session)["ok"], Value(nullptr)) << c.name;
        c.overwrite(database);
        type(session, MINUTE0, 1, 30);
        const auto flushed = flush(session);
        const auto run = session.finish();
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.all_output.find("Statistics database " + database.string() + " was overwritten while in use"),
                  std::string::npos)
            << c.name << run.all_output;
        if (c.stored.empty()) {
            EXPECT_TRUE(flushed.contains("err")) << c.name << flushed.dump();
            continue;
        }
        EXPECT_EQ(flushed["ok"], Value(nullptr)) << c.name;
        EXPECT_EQ(integrity(database), "ok") << c.name;
        EXPECT_EQ(keys_by_minute(database), c.stored) << c.name << run.all_output;
    }
}

// A backup of the live file taken with `cp` (without its log) and copied back over it later,
// after hundreds of flushes: the file then holds older pages than those its log was written
// over. The pool notices the file written by none of its checkpoints, drops that log and stores
// again what the older copy lacks, so the file is whole and every acknowledged key is in it.
TEST_F(StatisticsFile, ABackupCopiedBackOverTheLiveFileIsNoticedAndKeepsEveryAcknowledgedKey) {
    const auto cp = test_support::find_program("cp");
    if (!cp) GTEST_SKIP() << "cp is not installed";
    test_support::TempDir dir{"ostrel-stats-file"};
    const fs::path database = dir / "data" / "statistics.db", backup = dir / "bk.db";
    test_support::OvIpcSession session(dir.path());
    int pushed = 0, acknowledged = 0;
    std::map<std::int64_t, int> typed;
    auto type_and_flush = [&](std::int64_t minute, int keys, std::int64_t from = 0) {
        for (int k = 0; k < keys; ++k) type(session, minute + from + k * 10, 1, 1);
        typed[minute] += keys;
        pushed += keys;
        if (flush(session)["ok"] == Value(nullptr)) acknowledged = pushed;
    };
    type_and_flush(MINUTE0, 100);
    type_and_flush(MINUTE0 + MINUTE, 1);
    ASSERT_EQ(test_support::run_program(*cp, {database.string(), backup.string()}).status, 0);
    for (int i = 1; i <= 400; ++i) type_and_flush(MINUTE0 + MINUTE, 1, i * 10);
    ASSERT_EQ(test_support::run_program(*cp, {backup.string(), database.string()}).status, 0);
    for (int minute = 2; minute < 4; ++minute)
        for (int part = 0; part < 5; ++part) type_and_flush(MINUTE0 + minute * MINUTE, 10, part * 100);
    const auto run = session.finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.all_output.find("Statistics database " + database.string() + " was overwritten while in use"),
              std::string::npos)
        << run.all_output;
    const auto stored = keys_by_minute(database);
    EXPECT_EQ(integrity(database), "ok");
    EXPECT_EQ(acknowledged, pushed);
    EXPECT_EQ(stored, typed) << "pushed " << pushed << ", acknowledged " << acknowledged << ", stored "
                             << total(stored);
}

// The data folder removed while the backend runs (a cleaner): the next save makes it again,
// as the start does, and stores there every minute still held.
TEST_F(StatisticsFile, ADataFolderRemovedWhileTheBackendRunsIsMadeAgainWithEveryMinuteStillHeld) {
    test_support::TempDir dir{"ostrel-stats-file"};
    test_support::OvIpcSession session(dir.path());
    type(session, MINUTE0, 1, 100);
    ASSERT_EQ(flush(session)["ok"], Value(nullptr));
    fs::remove_all(dir / "data");
    type(session, MINUTE0 + MINUTE, 4, 100);
    EXPECT_EQ(flush(session)["ok"], Value(nullptr));
    const auto run = session.finish();
    EXPECT_EQ(run.status, 0);
    std::map<std::int64_t, int> typed;
    for (int m = 0; m < 5; ++m) typed[MINUTE0 + m * MINUTE] = 100;
    EXPECT_EQ(keys_by_minute(dir / "data" / "statistics.db"), typed) << run.all_output;
}

// Writes `filler` until the disk it lies on has no room left.
void fill(const fs::path& filler) {
    std::ofstream out(filler, std::ios::binary);
    const std::string block(4096, 'x');
    while (out.write(block.data(), block.size())) {}
}

// On a 1 MiB disk that a filler leaves almost no room on: typing goes on while flushes are
// refused, and once a few hundred KiB come back every key of the session is stored.
TEST_F(StatisticsFile, ADiskThatFilledUpTakesEveryWaitingKeyOnceALittleRoomComesBack) {
    test_support::SmallTmpfs disk(1 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "this machine lets no test mount a tmpfs of its own";
    test_support::TempDir dir{"ostrel-stats-file"};
    fs::create_directory_symlink(disk.path(), dir / "data");
    const fs::path database = disk / "statistics.db";
    test_support::OvIpcSession session(dir.path());
    type(session, MINUTE0, 1, 10);
    ASSERT_EQ(flush(session)["ok"], Value(nullptr));
    const fs::path filler = disk / "filler";
    fill(filler);
    constexpr int FULL_MINUTES = 120;
    type(session, MINUTE0 + MINUTE, FULL_MINUTES, 25);
    EXPECT_EQ(flush(session)["err"], "database or disk is full");
    fs::resize_file(filler, fs::file_size(filler) - (300 << 10));
    type(session, MINUTE0 + (1 + FULL_MINUTES) * MINUTE, 1, 100);
    EXPECT_EQ(flush(session)["ok"], Value(nullptr));
    const auto run = session.finish();
    EXPECT_EQ(run.status, 0);
    const auto stored = keys_by_minute(database);
    EXPECT_EQ(total(stored), 10 + FULL_MINUTES * 25 + 100) << run.all_output;
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(FULL_MINUTES + 2));
}

// A small disk filled up, then a long while of typing with a flush every minute: the log never
// takes the room a checkpoint needs, so once the filler goes the next flush stores every key,
// those refused meanwhile among them.
TEST_F(StatisticsFile, ASmallDiskThatFilledUpUnderLongTypingTakesEveryKeyOnceTheFillerGoes) {
    test_support::SmallTmpfs disk(1 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "this machine lets no test mount a tmpfs of its own";
    test_support::TempDir dir{"ostrel-stats-file"};
    fs::create_directory_symlink(disk.path(), dir / "data");
    test_support::OvIpcSession session(dir.path());
    type(session, MINUTE0, 3, 100);
    ASSERT_EQ(flush(session)["ok"], Value(nullptr));
    fill(disk / "filler");
    constexpr int FULL_MINUTES = 400, KEYS = 10;
    for (int m = 0; m < FULL_MINUTES; ++m) {
        type(session, MINUTE0 + (3 + m) * MINUTE, 1, KEYS);
        (void)flush(session);  // refused while there is no room
    }
    fs::remove(disk / "filler");
    EXPECT_EQ(flush(session)["ok"], Value(nullptr));
    const auto run = session.finish();
    EXPECT_EQ(run.status, 0);
    const auto stored = keys_by_minute(disk / "statistics.db");
    EXPECT_EQ(total(stored), 300 + FULL_MINUTES * KEYS) << run.all_output;
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(3 + FULL_MINUTES));
}

}  // namespace
