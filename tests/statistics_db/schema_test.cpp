// Opening "statistics.db": the schema as the file holds it, a second opening, the project
// key and the failures that leave the database closed.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "statistics_db/schema.hpp"
#include "statistics_db/sessions.hpp"
#include "statistics_db/writing_chunks.hpp"
#include "statistics_db_support.hpp"
#include "support/child_process.hpp"
#include "support/process_log.hpp"
#include "support/temp_dir.hpp"
#include "writing_rhythm/manager.hpp"

namespace {

using namespace statistics_db_test;

// One expected table, written as the strings the queries below build, so a comparison is plain
// string equality. In "model_version TEXT 1 - 2" the column is NOT NULL, has no default and is
// second in the primary key; a last field of 0 means outside the key.
struct TableShape {
    std::string name;
    // "column type notnull default pk" per column, in order.
    std::vector<std::string> columns;
    // "from->table.to" per foreign key.
    std::vector<std::string> foreign_keys;
};

// The order is part of the expectation, for tables, columns and foreign keys alike. Defaults
// compare as the text in the schema: flow_ms has "0.0" in writing_chunk_states and "0" in
// daily_activity_stats, and swapping them fails although the numbers are equal. An "id INTEGER 0 -
// 1" shows notnull 0 because SQLite reports only a declared NOT NULL, even for a primary key.
const std::vector<TableShape> EXPECTED_TABLES = {
    {"projects", {"id INTEGER 0 - 1", "uuid BLOB 1 - 0", "name TEXT 1 - 0", "created_at INTEGER 1 - 0"}, {}},
    {"nodes",
     {"id INTEGER 0 - 1", "uuid BLOB 1 - 0", "project_id INTEGER 1 - 0", "name TEXT 1 - 0",
      "last_visited_at INTEGER 0 - 0"},
     {"project_id->projects.id"}},
    {"paragraphs", {"id INTEGER 0 - 1", "uuid BLOB 1 - 0", "node_id INTEGER 1 - 0"}, {"node_id->nodes.id"}},
    {"writing_chunks",
     {"id INTEGER 0 - 1", "chunk_start INTEGER 1 - 0", "key_count INTEGER 1 - 0", "writing_sum REAL 0 - 0",
      "writing_sum_sq REAL 0 - 0", "writing_count INTEGER 0 - 0", "unfocused_sum REAL 0 - 0",
      "unfocused_sum_sq REAL 0 - 0", "unfocused_count INTEGER 0 - 0", "writing_min REAL 0 - 0",
      "writing_max REAL 0 - 0"},
     {}},
    {"writing_chunk_contexts",
     {"chunk_id INTEGER 0 - 1", "project_id INTEGER 1 - 0", "node_id INTEGER 0 - 0", "paragraph_id INTEGER 0 - 0"},
     {"chunk_id->writing_chunks.id", "project_id->projects.id", "node_id->nodes.id", "paragraph_id->paragraphs.id"}},
    {"writing_chunk_states",
     {"chunk_id INTEGER 1 - 1", "model_version TEXT 1 - 2", "flow_ms REAL 0 0.0 0", "stress_ms REAL 0 0.0 0",
      "thinking_ms REAL 0 0.0 0", "normal_ms REAL 0 0.0 0"},
     {"chunk_id->writing_chunks.id"}},
    {"daily_activity_stats",
     {"project_id INTEGER 1 - 1", "date TEXT 1 - 2", "total_writing_ms INTEGER 1 0 0", "total_uptime_ms INTEGER 1 0 0",
      "max_continuous_ms INTEGER 1 0 0", "key_count INTEGER 1 0 0", "flow_ms REAL 0 0 0", "stress_ms REAL 0 0 0",
      "thinking_ms REAL 0 0 0", "normal_ms REAL 0 0 0"},
     {"project_id->projects.id"}},
    {"app_sessions",
     {"id INTEGER 0 - 1", "project_id INTEGER 1 - 0", "session_start INTEGER 1 - 0", "session_end INTEGER 0 - 0",
      "focus_seconds INTEGER 1 0 0"},
     {"project_id->projects.id"}},
    {"achievements",
     {"id INTEGER 0 - 1", "achievement_id TEXT 1 - 0", "unlocked_at INTEGER 1 - 0", "viewed_at INTEGER 0 - 0"},
     {}},
    {"writing_o1_states",
     {"project_id INTEGER 1 - 1", "timestamp INTEGER 1 - 2", "o1_state TEXT 1 - 0", "active_minutes INTEGER 1 - 0",
      "flow_depth_index REAL 1 - 0", "thinking_index REAL 1 - 0", "stress_index REAL 1 - 0"},
     {"project_id->projects.id"}},
    {"project_achievement_stats",
     {"project_id INTEGER 0 - 1", "current_streak INTEGER 1 0 0", "longest_streak INTEGER 1 0 0",
      "last_updated_at INTEGER 1 - 0"},
     {"project_id->projects.id"}},
    {"export_history",
     {"id INTEGER 0 - 1", "plan_id TEXT 1 - 0", "project_id INTEGER 1 - 0", "trigger_type TEXT 1 - 0",
      "success_at INTEGER 1 - 0"},
     {"project_id->projects.id"}},
};

// Each entry reads "index table columns", with the columns joined by commas in key order and DESC
// added where the index sorts downwards.
const std::vector<std::string> EXPECTED_INDEXES = {
    "idx_writing_chunks_start writing_chunks chunk_start",
    "idx_daily_activity_date daily_activity_stats project_id,date",
    "idx_app_sessions_start app_sessions project_id,session_start",
    "idx_writing_o1_states_ts writing_o1_states project_id,timestamp",
    "idx_export_history_project export_history project_id",
    "idx_export_history_lookup export_history plan_id,success_at DESC",
};

using Schema = StatisticsDb;

// Reads the schema back through SQLite's own catalogue instead of comparing CREATE statements, so
// their spacing and layout do not matter. sqlite_sequence is left out because SQLite makes that
// table itself for AUTOINCREMENT.
TEST_F(Schema, TheFileHoldsTheTwelveTablesAndSixIndexesInCreationOrder) {
    std::vector<std::string> names;
    for (const auto& table : EXPECTED_TABLES) names.push_back(table.name);
    EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' ORDER BY rowid"),
              names);
    for (const auto& table : EXPECTED_TABLES) {
        // A column without a default has NULL there, and NULL joined with || would turn the whole
        // row into NULL, hence the '-' from ifnull.
        EXPECT_EQ(
            rows("SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || ifnull(dflt_value, '-') || ' ' || pk "
                 "FROM pragma_table_info('" +
                 table.name + "') ORDER BY cid"),
            table.columns)
            << table.name;
        // SQLite numbers a table's foreign keys from the last declared to the first, so descending
        // ids restore the declared order: the four of writing_chunk_contexts come back as 3, 2, 1,
        // 0.
        EXPECT_EQ(rows("SELECT \"from\" || '->' || \"table\" || '.' || \"to\" FROM pragma_foreign_key_list('" +
                       table.name + "') ORDER BY id DESC"),
                  table.foreign_keys)
            << table.name;
    }
    std::vector<std::string> indexes;
    // The name pattern keeps out the sqlite_autoindex entries that SQLite adds for unique and
    // primary keys.
    for (const auto& name : rows("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' "
                                 "ORDER BY rowid")) {
        auto table = rows("SELECT tbl_name FROM sqlite_master WHERE name = '" + name + "'");
        // index_xinfo also lists the rowid column that SQLite appends to an index, with key = 0;
        // "WHERE key" drops it. The inner ORDER BY hands the columns to group_concat in index
        // order.
        auto columns = rows(
            "SELECT group_concat(name || CASE WHEN \"desc\" THEN ' DESC' ELSE '' END, ',') FROM "
            "(SELECT name, \"desc\" FROM pragma_index_xinfo('" +
            name + "') WHERE key ORDER BY seqno)");
        indexes.push_back(name + " " + table.at(0) + " " + columns.at(0));
    }
    EXPECT_EQ(indexes, EXPECTED_INDEXES);
    // The unique keys the lookups rely on.
    EXPECT_EQ(rows("SELECT name FROM pragma_index_list('projects') WHERE \"unique\" AND origin = 'u'").size(), 1u);
    // Origin 'u' marks an index that comes from a UNIQUE constraint, as opposed to a primary key
    // or a CREATE INDEX.
    EXPECT_EQ(rows("SELECT name FROM pragma_index_list('achievements') WHERE \"unique\" AND origin = 'u'").size(), 1u);
}

// Foreign key enforcement, the busy timeout and the synchronous level belong to a connection and
// are not stored in the file, so a fresh connection starts with SQLite's defaults unless the pool
// sets them. That is why both connections are asked.
TEST_F(Schema, EveryPooledConnectionEnforcesForeignKeysAndWaitsOnLocks) {
    // Two connections on loan at once: the second is a fresh one.
    auto first = pool().acquire();
    auto second = pool().acquire();
    ASSERT_TRUE(first && second);
    for (auto* connection : {&*first, &*second}) {
        auto stmt = connection->prepare(
            "SELECT (SELECT foreign_keys FROM pragma_foreign_keys) || ' ' || (SELECT timeout FROM pragma_busy_timeout)"
            " || ' ' || (SELECT synchronous FROM pragma_synchronous)");
        ASSERT_TRUE(stmt && stmt->step());
        // Foreign keys on, a wait of 5000 ms on a lock, and synchronous level 1, which is NORMAL.
        EXPECT_EQ(*stmt->read_text(0), "1 5000 1");
        // SQLite's own checkpoints: a sync of the file every few saves cost them twice as much.
        for (auto [pragma, value] :
             {std::pair{"PRAGMA wal_autocheckpoint", 1000}, {"PRAGMA journal_size_limit", 131072}}) {
            auto setting = connection->prepare(pragma);
            ASSERT_TRUE(setting && setting->step()) << pragma;
            EXPECT_EQ(*setting->read_i64(0), value) << pragma;
        }
    }
    // WAL mode is recorded in the database file itself, so one query is enough here.
    EXPECT_EQ(rows("SELECT journal_mode FROM pragma_journal_mode"), std::vector<std::string>{"wal"});
    // A context naming no project is refused.
    auto insert = first->execute("INSERT INTO writing_chunk_contexts (chunk_id, project_id) VALUES (1, 99)");
    EXPECT_FALSE(insert);
}

// Fills the file through the fixture's pool, then opens the same path with a second manager while
// the first pool still exists. Both saves name the same project, so it must have a single row.
TEST_F(Schema, ASecondOpeningKeepsEveryRow) {
    ASSERT_TRUE(statistics_db::writing_chunks::save_chunk(pool(), PROJECT,
                                                          statistics_db::ActivityChunk::starting_at(1700000040000)));
    ASSERT_TRUE(statistics_db::sessions::open_session(pool(), PROJECT, 1700000000000));
    writing_rhythm::WritingRhythmManager again;
    ASSERT_TRUE(again.init_db(path()));
    auto reopened = again.db_pool();
    ASSERT_TRUE(reopened);
    auto connection = reopened->acquire();
    // Joins four counts into one text, so "1111" means one row in each table. An opening that
    // emptied a table would put a 0 in its place.
    auto stmt = connection->prepare(
        "SELECT (SELECT COUNT(*) FROM projects) || (SELECT COUNT(*) FROM writing_chunks) || "
        "(SELECT COUNT(*) FROM daily_activity_stats) || (SELECT COUNT(*) FROM app_sessions)");
    ASSERT_TRUE(stmt && stmt->step());
    EXPECT_EQ(*stmt->read_text(0), "1111");
}

// The garbage file must not be empty, since SQLite takes an empty file for a new database. After a
// failed opening the manager must hand out no pool.
TEST(StatisticsDbOpening, AFileThatIsNoDatabaseOrAFolderLeavesTheSlotEmpty) {
    test_support::TempDir dir{"ostrel-stats"};
    test_support::write_file(dir / "garbage.db", std::string(4096, 'x'));
    std::filesystem::create_directory(dir / "folder.db");
    for (const char* name : {"garbage.db", "folder.db"}) {
        writing_rhythm::WritingRhythmManager manager;
        auto opened = manager.init_db((dir / name).string());
        ASSERT_FALSE(opened) << name;
        EXPECT_FALSE(opened.error().empty());
        EXPECT_FALSE(manager.db_pool()) << name;
    }
    writing_rhythm::WritingRhythmManager manager;
    auto opened = manager.init_db((dir / "garbage.db").string());
    // SQLite does not read the file's header when it opens the file, only when a statement needs
    // it, so the failure shows up while the tables are created.
    EXPECT_EQ(opened.error(), "Failed to create tables: file is not a database");
}

// In a child without root's rights, so that what is made read-only stays so: the database
// file, or the data folder before the file is there. A read-only file is opened for reading
// and answers queries. Keys typed meanwhile wait; once only what was made read-only is
// writable again, the next save opens the file and stores them.
// A shut-down whose save still fails names the keys and minutes it could not store.
TEST(StatisticsDbOpening, ADatabaseOrFolderReadOnlyAtTheStartTakesTheWaitingKeysOnceWritableAgain) {
    namespace fs = std::filesystem;
    using writing_rhythm::WritingRhythmManager;
    // A whole minute: 1700000040000 is 28333334 times 60000. The three keys at MINUTE + 0, 1 and 2
    // ms therefore fall into one chunk.
    constexpr std::int64_t MINUTE = 1700000040000;
    // The child reports the first step that went wrong as its result, and Done, which is 0, only
    // when it got through them all. A failure shows up as a number: 3 is Read, 5 is
    // RefusedWritable.
    enum Step { Done, Prepared, Opened, Read, FlushedReadOnly, RefusedWritable, Stored, Shutdown };
    struct Case {
        const char* name;
        bool file_exists;  // made writable again: the file when it exists, else the folder
    };
    for (const Case c : {Case{"the database file", true}, Case{"the data folder", false}}) {
        test_support::TempDir dir{"ostrel-stats"};
        const auto folder = dir / "data";
        fs::create_directory(folder);
        const auto path = folder / "statistics.db";
        // With the file absent, the folder's write permission decides whether SQLite can create
        // it, so taking that away blocks the opening itself.
        const fs::path read_only = c.file_exists ? path : folder;
        // Taken before the child starts, so that the text read from it afterwards includes what
        // the child logged.
        const test_support::LogMark mark;
        const int step = test_support::run_in_child({dir.path()}, [&] {
            // The temporary manager creates the database and is gone by the end of this condition,
            // before the file loses its write permission.
            if (c.file_exists && !WritingRhythmManager().init_db(path.string())) return Prepared;
            const auto writable = fs::status(read_only).permissions();
            fs::permissions(read_only, writable & ~fs::perms::owner_write);
            auto manager = std::make_shared<WritingRhythmManager>();
            // The opening must succeed exactly when the file exists: a read-only file still opens,
            // while a missing one in a read-only folder does not.
            if (manager->init_db(path.string()).has_value() != c.file_exists) return Opened;
            // Only the existing file gives a pool at this point; the check on file_exists keeps
            // the empty slot from being dereferenced.
            if (c.file_exists && !statistics_db::writing_chunks::load_chunks(*manager->db_pool(), PROJECT, 0, 1))
                return Read;
            for (int k = 0; k < 3; ++k) (void)manager->push_event(PROJECT, 1000 + k * 100, MINUTE + k);
            // Neither this failed flush nor the failed shut-down after it may drop the keys,
            // because the flush further down has to store all three.
            if (manager->flush_active_chunk(PROJECT)) return FlushedReadOnly;
            // Expected to fail as well; this call produces the log line that the parent looks for.
            if (manager->on_shutdown()) return Shutdown;
            fs::permissions(read_only, writable);
            // The same manager goes on without another init_db, so the flush itself has to open
            // the database for writing.
            if (!manager->flush_active_chunk(PROJECT)) return RefusedWritable;
            // The range includes both ends, so MINUTE to MINUTE selects that one minute. Exactly
            // one chunk with 3 keys shows that the failed attempts neither lost keys nor counted
            // them twice.
            auto chunks = statistics_db::writing_chunks::load_chunks(*manager->db_pool(), PROJECT, MINUTE, MINUTE);
            if (!chunks || chunks->size() != 1 || (*chunks)[0].key_count != 3) return Stored;
            return Done;
        });
        EXPECT_EQ(step, Done) << c.name;
        // The searched text stops at the colon, since the reason that follows is not part of the
        // check.
        EXPECT_NE(mark.text().find(fmt::format("[ERR126] WritingRhythmManager: 3 keys could not be stored at "
                                               "shut-down, of the minutes starting at {}: ",
                                               MINUTE)),
                  std::string::npos)
            << c.name << mark.text();
    }
}

// Only the 8-4-4-4-12 form is decoded, in either letter case. The same digits without hyphens, in
// braces or after "urn:uuid:" stay text, so they give a different key: 32 bytes instead of 16 for
// the form without hyphens. A misplaced hyphen or a "g" among the digits also falls back to the
// text, and an empty id gives an empty key.
TEST(ProjectKey, HyphenatedUuidsBecomeTheirSixteenBytesAndEverythingElseItsText) {
    const std::vector<std::uint8_t> bytes = {0x0f, 0x8f, 0xad, 0x5b, 0xd9, 0xcb, 0x46, 0x9f,
                                             0xa1, 0x65, 0x70, 0x86, 0x77, 0x28, 0x95, 0x0e};
    // Copies the string byte by byte, so a non-ASCII id is expected as its encoded bytes, not as
    // one element per character.
    auto text = [](std::string s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    struct Case {
        std::string id;
        std::vector<std::uint8_t> key;
    };
    const std::vector<Case> cases = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", bytes},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", bytes},
        {"0f8fad5bd9cb469fa16570867728950e", text("0f8fad5bd9cb469fa16570867728950e")},
        {"{0f8fad5b-d9cb-469f-a165-70867728950e}", text("{0f8fad5b-d9cb-469f-a165-70867728950e}")},
        {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", text("urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e")},
        {"0f8fad5bd-9cb-469f-a165-70867728950e", text("0f8fad5bd-9cb-469f-a165-70867728950e")},
        {"0f8fad5g-d9cb-469f-a165-70867728950e", text("0f8fad5g-d9cb-469f-a165-70867728950e")},
        {"", {}},
        {"原稿", text("原稿")},
    };
    for (const auto& c : cases) EXPECT_EQ(statistics_db::project_uuid_bytes(c.id), c.key) << c.id;
}

}  // namespace
