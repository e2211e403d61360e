// The writing-rhythm commands through the dispatcher, on the backend's real "statistics.db",
// with TZ pinned so that "today" in the database and in the test agree.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/writing_rhythm.hpp"
#include "statistics_db/writing_chunks.hpp"
#include "support/app_backend.hpp"
#include "support/eventually.hpp"
#include "support/ov_ipc.hpp"
#include "support/temp_dir.hpp"
#include "writing_rhythm/manager.hpp"

namespace {

using json::Value;
using test_support::eventually;
using ::writing_rhythm::ActivityChunk;
using ::writing_rhythm::WritingRhythmManager;

// The tests store and query under this lower-case spelling. The upper-case one below differs in
// nothing but case, so a test that mixes the two shows that both reach the same rows.
const char* const UUID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const char* const UUID_UPPER = "0F8FAD5B-D9CB-469F-A165-70867728950E";

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Tokyo keeps a fixed offset of nine hours with no daylight saving, so a day here is always
// 86400000 ms. tzset must follow each change of TZ for the C library's local time conversions to
// take it up.
struct PinnedTz {
    PinnedTz() {
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
    }
    ~PinnedTz() {
        unsetenv("TZ");
        tzset();
    }
};

// Member order matters: tz is built first and destroyed last, so the zone is pinned before the
// backend starts and until it is gone. manager is taken from the finished backend, so it must stay
// declared after it.
struct WritingRhythmCommands : ::testing::Test {
    PinnedTz tz;
    std::unique_ptr<test_support::Backend> backend = std::make_unique<test_support::Backend>();
    std::shared_ptr<WritingRhythmManager> manager = backend->app->try_state<WritingRhythmManager>();

    // The compact answer, or the error text.
    std::string call(const std::string& command, Value args = Value::object()) {
        // Comparing the dumped text lets one string check cover the value and its type: a null
        // answer is "null", while a failure gets the prefix "error: ". A failed reply must carry a
        // string, since get<std::string> throws on anything else.
        auto reply = backend->app->call(command, std::move(args));
        return reply.ok ? reply.value.dump() : "error: " + reply.value.get<std::string>();
    }
    Value status() { return backend->app->call("wr_get_status").value; }
    void send(const char* fsm, const char* event) {
        // The assertion returns from this helper alone, not from the calling test, which goes on
        // with the failure recorded. The same holds for the other helpers and lambdas that assert.
        ASSERT_EQ(call("send_fsm_event", {{"fsmId", fsm}, {"event", event}}), "null") << fsm << " " << event;
    }
    void wait_state(const char* fsm, const char* state) {
        // A state may be reached only after the event's answer, so it is polled. The expected name
        // is dumped as JSON to gain its quotes: Main is compared as "Main" with the quotation
        // marks included.
        ASSERT_TRUE(eventually([&] {
            return call("get_fsm_state", {{"fsmId", fsm}}) == Value(state).dump();
        })) << fsm
            << " never reached " << state;
    }
    // The walk of the UI from the first screen to a project opened with the editor in Text.
    void open_project_in_text() {
        // Each wait is a precondition of the next step: the project is loaded once app is in Main,
        // and SELECT_TEXT is sent once the editor is Idle. Nothing is sent to the editor to make
        // it Idle; that follows from the project's load.
        for (const char* event :
             {"LANGUAGE_SELECTED", "SKIN_SELECTED", "LEGAL_ACCEPTED", "INIT_SUCCESS", "UPDATER_DONE", "RESTORE_DONE"})
            send("app", event);
        wait_state("app", "Main");
        send("project_io", "LOAD_START");
        wait_state("project_io", "Loading");
        send("project_io", "LOAD_SUCCESS");
        wait_state("editor", "Idle");
        send("editor", "SELECT_TEXT");
        wait_state("editor", "Text");
    }
    // from is a position in the whole event log, not among the events of this name. Callers take
    // the log's size before an action and pass it here to see only what came afterwards.
    std::vector<shell::headless::EmittedEvent> events_named(const std::string& name, std::size_t from = 0) {
        std::vector<shell::headless::EmittedEvent> out;
        auto all = backend->app->events();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].event == name) out.push_back(all[i]);
        return out;
    }
};

TEST_F(WritingRhythmCommands, ArgumentsDecodeStrictlyAndTheFirstBadOneIsReported) {
    // The largest u64 must be accepted for ms, even with an empty project name, so this row
    // expects "null" between the refused ones.
    const auto max_u64 = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* command;
        Value args;
        std::string answer;
    };
    // Numbers are judged by their JSON type before their size: 1e3 is a floating point value and
    // is refused although it is whole, while -1 is an integer of the wrong range. 2147483648 is
    // one past the largest i32. A missing key and an explicit null give different errors. In the
    // last row projectId and startTs are both wrong, and projectId is the one reported.
    const Case cases[] = {
        {"wr_push_event",
         {{"projectId", "p"}, {"ms", -1}, {"timestamp", 0}},
         "error: invalid args `ms` for command `wr_push_event`: invalid value: integer `-1`, expected u64"},
        {"wr_push_event",
         {{"projectId", "p"}, {"ms", 1.5}, {"timestamp", 0}},
         "error: invalid args `ms` for command `wr_push_event`: invalid type: floating point `1.5`, expected u64"},
        {"wr_push_event",
         {{"projectId", "p"}, {"ms", 1e3}, {"timestamp", 0}},
         "error: invalid args `ms` for command `wr_push_event`: invalid type: floating point `1000.0`, expected u64"},
        {"wr_push_event", {{"projectId", ""}, {"ms", max_u64}, {"timestamp", 0}}, "null"},
        {"wr_push_key",
         {{"projectId", "p"}, {"count", 2147483648LL}, {"debugTempId", ""}},
         "error: invalid args `count` for command `wr_push_key`: invalid value: integer `2147483648`, expected i32"},
        {"wr_push_key",
         {{"projectId", "p"}, {"count", 1}},
         "error: invalid args `debugTempId` for command `wr_push_key`: command wr_push_key missing required key "
         "debugTempId"},
        {"wr_flush",
         {{"projectId", "p"}, {"debugTempId", nullptr}},
         "error: invalid args `debugTempId` for command `wr_flush`: invalid type: null, expected a string"},
        {"wr_get_history",
         {{"projectId", 1}, {"startTs", "x"}, {"endTs", 0}},
         "error: invalid args `projectId` for command `wr_get_history`: invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.answer) << c.command << " " << c.args.dump();
}

TEST_F(WritingRhythmCommands, StatusBeforeAnyKeyIsTheManagersInitialOne) {
    auto got = status();
    // A manager built on the spot gives the expected values, so the test needs no copy of the
    // defaults.
    auto fresh = ::writing_rhythm::to_json(WritingRhythmManager().get_status());
    ASSERT_TRUE(got.is_object());
    std::vector<std::string> keys;
    for (const auto& [key, value] : got.items()) {
        keys.push_back(key);
        EXPECT_EQ(value, fresh[key]) << key;
    }
    // Comparing vectors checks the order of the keys as well as their names. It also catches a
    // field missing from the answer, which the loop above would pass over.
    EXPECT_EQ(keys, (std::vector<std::string>{"writing_score", "unfocused_score", "saliency", "l1_status", "d1_status",
                                              "r_current", "w_current", "w_limit", "calib_progress", "is_calibrated",
                                              "event_count", "session_key_count", "daily_key_count"}));
    EXPECT_EQ(got["session_key_count"], 0);
    EXPECT_EQ(got["daily_key_count"], 0);
}

TEST_F(WritingRhythmCommands, EventsAcrossMinutesAndProjectsAreStoredAndReadBackWithInclusiveBounds) {
    const std::int64_t minute0 = 1718413200000;  // 2024-06-15 10:00 in Tokyo
    // ms and timestamp get the same value here, so the intervals between keys and the minutes they
    // fall in follow one clock.
    auto push = [&](const char* project, std::int64_t at) {
        ASSERT_EQ(call("wr_push_event", {{"projectId", project}, {"ms", at}, {"timestamp", at}}), "null");
    };
    push(UUID, minute0 + 1000);
    push(UUID, minute0 + 2000);
    push(UUID, minute0 + 60000);  // rolls the first minute over to its save task
    // Same minute as the key before it but another project, so it needs a chunk of its own. The
    // four keys end up as three chunks: two keys and one key for UUID, and one for "other".
    push("other", minute0 + 61000);
    ASSERT_EQ(call("wr_flush", {{"projectId", UUID}, {"debugTempId", "t"}}), "null");

    auto history = [&](const char* project, std::int64_t from, std::int64_t to) {
        return backend->app->call("wr_get_history", {{"projectId", project}, {"startTs", from}, {"endTs", to}}).value;
    };
    // The finished minute is saved by a task of its own, so the flush's answer does not prove that
    // it is stored yet. Both chunks are awaited before their contents are read.
    ASSERT_TRUE(eventually([&] { return history(UUID, minute0, minute0 + 60000).size() == 2; }));
    auto mine = history(UUID, minute0, minute0 + 60000);
    EXPECT_EQ(mine[0]["chunk_start"], minute0);
    EXPECT_EQ(mine[0]["key_count"], 2);
    EXPECT_EQ(mine[1]["chunk_start"], minute0 + 60000);
    EXPECT_EQ(mine[1]["key_count"], 1);
    EXPECT_EQ(mine[0].size(), 17u);
    // Each element is the chunk's own JSON form, compact.
    auto stored = statistics_db::writing_chunks::load_chunks(*manager->db_pool(), UUID, minute0, minute0);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(mine[0].dump(), ::writing_rhythm::to_json((*stored)[0]).dump());
    // The flush saved the minute in progress under the project it was typed in.
    ASSERT_TRUE(eventually([&] { return history("other", minute0, minute0 + 60000).size() == 1; }));
    EXPECT_EQ(history("other", minute0, minute0 + 60000)[0]["key_count"], 1);

    // The bounds apply to a chunk's start: 1 to 59999 ms after minute0 misses the chunks at 0 and
    // at 60000, though the first one's minute overlaps the range. Reversed bounds and an unknown
    // project also answer an empty list, not an error.
    EXPECT_EQ(history(UUID, minute0 + 1, minute0 + 59999).dump(), "[]");
    EXPECT_EQ(history(UUID, minute0 + 60000, minute0).dump(), "[]");
    EXPECT_EQ(history("nobody", 0, std::numeric_limits<std::int64_t>::max()).dump(), "[]");

    auto connection = manager->db_pool()->acquire();
    ASSERT_TRUE(connection);
    auto stmt = connection->prepare("SELECT COUNT(*), SUM(key_count) FROM writing_chunks");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->step().value_or(false));
    // Three rows holding 2 + 1 + 1 = 4 keys across both projects: no key was lost and none was
    // saved twice under the other project.
    EXPECT_EQ(stmt->read_i64(0).value_or(-1), 3);
    EXPECT_EQ(stmt->read_i64(1).value_or(-1), 4);
}

TEST_F(WritingRhythmCommands, AKeyTheDatabaseCannotDateIsRefusedAndTheKeysAfterItAreStored) {
    const std::int64_t minute0 = 1718413200000;              // 2024-06-15 10:00 in Tokyo
    // The values lie just past the last year, at both ends of the 64-bit range, and before the
    // first year. The last one is a whole day before the year 0000 begins in UTC, so Tokyo's nine
    // hours cannot carry it back into range.
    for (std::int64_t bad : {std::int64_t{253402300800000},  // 10000-01-01 09:00 in Tokyo
                             std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                             std::int64_t{-62167219200000 - 86400000}}) {  // the year -0001
        EXPECT_EQ(
            call("wr_push_event", {{"projectId", UUID}, {"ms", 1000}, {"timestamp", bad}}),
            "error: Key timestamp " + std::to_string(bad) + " lies outside the local calendar years 0000 to 9999");
    }
    // A refused key must leave no trace: it is not counted and starts no chunk that a later flush
    // would try to save.
    EXPECT_EQ(status()["session_key_count"], 0);
    EXPECT_FALSE(manager->active_chunk());
    for (int key = 0; key < 3; ++key)
        ASSERT_EQ(call("wr_push_event", {{"projectId", UUID}, {"ms", 2000 + key}, {"timestamp", minute0 + key}}),
                  "null");
    ASSERT_EQ(call("wr_flush", {{"projectId", UUID}, {"debugTempId", "t"}}), "null");
    // The three good keys fall within the first 3 ms of the minute and share one chunk starting at
    // minute0, which the inclusive upper bound still finds.
    auto history = backend->app->call("wr_get_history", {{"projectId", UUID}, {"startTs", 0}, {"endTs", minute0}});
    ASSERT_EQ(history.value.size(), 1u) << history.value.dump();
    EXPECT_EQ(history.value[0]["key_count"], 3);
}

TEST_F(WritingRhythmCommands, AClockSetBackByHoursStartsItsOwnMinutesAndEverySaveSucceeds) {
    const std::int64_t minute0 = 1718413200000;  // 2024-06-15 10:00 in Tokyo
    const std::int64_t ahead = minute0 + 3 * 3600000;
    auto push = [&](std::int64_t at) {
        ASSERT_EQ(call("wr_push_event", {{"projectId", UUID}, {"ms", at}, {"timestamp", at}}), "null");
    };
    push(ahead);
    push(ahead + 1000);
    // This key is older than the chunk in progress, so it must start the chunk of its own minute.
    // Adding it to the later one would give a single chunk of four keys instead of two chunks of
    // two.
    push(minute0 + 5000);  // the clock was set back three hours
    push(minute0 + 6000);
    ASSERT_EQ(call("wr_flush", {{"projectId", UUID}, {"debugTempId", "t"}}), "null");
    auto history = [&] {
        return backend->app->call("wr_get_history", {{"projectId", UUID}, {"startTs", 0}, {"endTs", ahead}}).value;
    };
    ASSERT_TRUE(eventually([&] { return history().size() == 2; })) << history().dump();
    // The answer is ordered by chunk start, not by typing: the minute at 10:00 comes first
    // although its keys were typed after those at 13:00.
    EXPECT_EQ(history()[0]["chunk_start"], minute0);
    EXPECT_EQ(history()[0]["key_count"], 2);
    EXPECT_EQ(history()[1]["chunk_start"], ahead);
    EXPECT_EQ(history()[1]["key_count"], 2);
}

TEST_F(WritingRhythmCommands, InitProjectLoadsTodaysKeysOnlyUnderEitherCaseOfTheUuid) {
    const auto now = now_ms();
    const auto yesterday = now - 86400000;
    // Subtracting the remainder rounds down to the start of the minute: a time 61500 ms past a
    // whole hour becomes 60000 ms past it.
    auto yesterday_chunk = ActivityChunk::starting_at(yesterday - yesterday % 60000);
    yesterday_chunk.key_count = 40;
    ASSERT_TRUE(statistics_db::writing_chunks::save_chunk(*manager->db_pool(), UUID, yesterday_chunk));
    // Yesterday's 40 keys are stored, yet the day's count stays 0, so initialising must filter by
    // the local date and not sum up the project's whole history.
    EXPECT_EQ(call("wr_init_project", {{"projectId", UUID_UPPER}}), "null");
    EXPECT_EQ(status()["daily_key_count"], 0);

    auto today_chunk = ActivityChunk::starting_at(now - now % 60000);
    today_chunk.key_count = 7;
    // Saved under the upper-case spelling and initialised below under the lower-case one, which
    // must find the same 7 keys.
    ASSERT_TRUE(statistics_db::writing_chunks::save_chunk(*manager->db_pool(), UUID_UPPER, today_chunk));
    // Gives the session a count of 1, so that the 0 after initialising proves a reset and not
    // merely a session that never began.
    ASSERT_EQ(call("wr_push_event", {{"projectId", UUID}, {"ms", 5}, {"timestamp", now}}), "null");
    EXPECT_EQ(status()["session_key_count"], 1);
    // Taken after the key was pushed, so the status event checked below is one sent by the
    // initialisation, already carrying the loaded count of 7.
    const auto before = backend->app->events().size();
    EXPECT_EQ(call("wr_init_project", {{"projectId", UUID}}), "null");
    auto got = status();
    EXPECT_EQ(got["daily_key_count"], 7);
    EXPECT_EQ(got["session_key_count"], 0);
    EXPECT_EQ(manager->get_last_project_id(), UUID);
    EXPECT_TRUE(manager->decay_task_running());
    ASSERT_FALSE(events_named("wr-status-update", before).empty());
    EXPECT_EQ(events_named("wr-status-update", before)[0].payload["daily_key_count"], 7);

    // An empty project name is accepted: it clears the day's count and becomes the last project,
    // replacing the UUID.
    EXPECT_EQ(call("wr_init_project", {{"projectId", ""}}), "null");
    EXPECT_EQ(status()["daily_key_count"], 0);
    EXPECT_EQ(manager->get_last_project_id(), "");
    EXPECT_EQ(call("wr_reset"), "null");
    EXPECT_FALSE(manager->decay_task_running());
}

TEST_F(WritingRhythmCommands, KeysCountInTextOnlyAndOneCallIsCapped) {
    // The editor is not in Text yet. The call still answers null, but it emits no key event and
    // counts nothing, so a caller cannot tell from the answer that its keys were ignored.
    EXPECT_EQ(call("wr_push_key", {{"projectId", UUID}, {"count", 3}, {"debugTempId", "d"}}), "null");
    EXPECT_TRUE(events_named("wr-key-event").empty());
    EXPECT_EQ(status()["session_key_count"], 0);

    open_project_in_text();
    struct Case {
        std::int32_t count;
        int session_after;
    };
    // session_after is cumulative, so the order of the rows matters. Zero and negative counts add
    // nothing. The last row asks for one key more than the cap and adds exactly the cap to the 5
    // already there.
    const Case cases[] = {
        {0, 0},
        {-2, 0},
        {5, 5},
        {commands::writing_rhythm::MAX_KEYS_PER_CALL + 1, 5 + commands::writing_rhythm::MAX_KEYS_PER_CALL},
    };
    // The chunk counts the keys since its start: one begun between two cases (a minute passed)
    // counts only the later case's.
    std::optional<Value> last_chunk;
    for (const auto& c : cases) {
        const auto from = backend->app->events().size();
        const int session_before = status()["session_key_count"].get<int>();
        ASSERT_EQ(call("wr_push_key", {{"projectId", UUID}, {"count", c.count}, {"debugTempId", "d"}}), "null");
        EXPECT_EQ(status()["session_key_count"], c.session_after) << c.count;
        // The command's own three events, in order, after the per-key status events.
        std::vector<std::string> own;
        // Collection starts at the first wr-key-event, which skips the status events sent for the
        // single keys before it. From there every event starting with "wr-" is kept, so an extra
        // or misplaced one fails the comparison.
        auto all = backend->app->events();
        for (std::size_t i = from; i < all.size(); ++i)
            if ((all[i].event == "wr-key-event" || !own.empty()) && all[i].event.starts_with("wr-"))
                own.push_back(all[i].event);
        // Until a first key has counted there is no chunk to report, so the rows with 0 and -2
        // expect only two events.
        const bool chunk = c.session_after > 0;
        std::vector<std::string> expected{"wr-key-event", "wr-status-update"};
        if (chunk) expected.push_back("wr-chunk-update");
        EXPECT_EQ(own, expected) << c.count;
        auto key_events = events_named("wr-key-event", from);
        // One event is sent per call, whatever the count. Its payload is the count as requested,
        // so it is not capped and may be negative.
        ASSERT_EQ(key_events.size(), 1u);
        EXPECT_EQ(key_events[0].payload, c.count);
        if (chunk) {
            const auto now = events_named("wr-chunk-update", from)[0].payload;
            // For the row of 5 this gives 0 + 5 - 0 = 5. For the last row it gives 5 + (5 + cap) -
            // 5 = 5 + cap in the same minute, or just the cap if a new chunk has begun since.
            const int in_chunk_before = last_chunk && (*last_chunk)["chunk_start"] == now["chunk_start"]
                                            ? (*last_chunk)["key_count"].get<int>()
                                            : 0;
            EXPECT_EQ(now["key_count"], in_chunk_before + c.session_after - session_before) << c.count;
            last_chunk = now;
        }
    }
}

// Keys sent back to back, by both commands, reach the engine in the order sent: each round's
// intervals all pass the engine's minimum-interval filter, which drops a key older than the
// one before it.
TEST_F(WritingRhythmCommands, KeysSentWithoutWaitingReachTheEngineInTheOrderSent) {
    open_project_in_text();
    constexpr int ROUNDS = 300;
    int rounds_reordered = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        // Clears the calibration progress of the round before, so that each round counts its
        // intervals from 0.
        ASSERT_EQ(call("wr_reset"), "null");
        const auto sent = now_ms();
        std::vector<shell::headless::PendingReply> replies;
        replies.push_back(
            backend->app->invoke("wr_push_key", {{"projectId", UUID}, {"count", 1}, {"debugTempId", "d"}}));
        for (int k = 1; k <= 4; ++k) {
            // The first key is dated by the backend when it is handled, the others by this value,
            // 1100 to 1400 ms after sent. The extra second leaves room for a slow start: the first
            // key stays the oldest unless it is handled more than 1100 ms late.
            const std::int64_t at = sent + 1000 + k * 100;  // after the key pushed at the wall clock
            replies.push_back(
                backend->app->invoke("wr_push_event", {{"projectId", UUID}, {"ms", at}, {"timestamp", sent}}));
        }
        // All five were sent before any answer was awaited. The status may be read only once all
        // have answered, or it would show a round half done.
        for (auto& reply : replies) ASSERT_TRUE(reply.wait(std::chrono::seconds(30)));
        // A key overtaken by a later one yields a negative interval, which is dropped, so the
        // progress falls short of 4. Rounds are counted instead of asserted one by one, so a
        // failure shows how often it happened.
        rounds_reordered += status()["calib_progress"] != 4;  // four intervals of five keys
    }
    EXPECT_EQ(rounds_reordered, 0);
}

// A flush sent right behind keys, without waiting for their answers, stores every one of
// them before it answers.
TEST_F(WritingRhythmCommands, AFlushSentRightBehindKeysStoresEveryKeySentBeforeIt) {
    const std::int64_t minute0 = 1718413200000;  // 2024-06-15 10:00 in Tokyo
    constexpr int ROUNDS = 30, KEYS = 5;
    int rounds_short = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        // Each round types in a minute of its own, so its chunk holds this round's keys alone and
        // an exact count of 5 can be expected.
        const std::int64_t minute = minute0 + round * 60000;
        std::vector<shell::headless::PendingReply> keys;
        for (int k = 0; k < KEYS; ++k)
            keys.push_back(backend->app->invoke(
                "wr_push_event", {{"projectId", UUID}, {"ms", minute + k * 100}, {"timestamp", minute + k}}));
        auto flushed = backend->app->invoke("wr_flush", {{"projectId", UUID}, {"debugTempId", "d"}})
                           .wait(std::chrono::seconds(30));
        ASSERT_TRUE(flushed);
        ASSERT_TRUE(flushed->ok) << flushed->value.dump();
        // Read once, without polling: the flush has answered, so the keys must already be in the
        // database. Polling would hide a flush that answers too early.
        auto stored = statistics_db::writing_chunks::load_chunks(*manager->db_pool(), UUID, minute, minute);
        ASSERT_TRUE(stored);
        // The emptiness test comes first because the first element may be read only when there is
        // one. A missing chunk counts as a short round too.
        rounds_short += stored->empty() || (*stored)[0].key_count != KEYS;
        for (auto& key : keys) ASSERT_TRUE(key.wait(std::chrono::seconds(30)));
    }
    EXPECT_EQ(rounds_short, 0);
}

// A flush that waits for a database another writer holds does not hold the keys sent after
// it: each answers while the flush still waits, dated when it came, and the flush then stores
// every key sent before it.
TEST_F(WritingRhythmCommands, KeysSentBehindAFlushThatWaitsForTheDatabaseAnswerAtOnce) {
    open_project_in_text();
    // Gives the flush something to store, and the final count something to look for.
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(call("wr_push_key", {{"projectId", UUID}, {"count", 1}, {"debugTempId", "d"}}), "null");
    auto writer = manager->db_pool()->acquire();
    ASSERT_TRUE(writer);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, not at the first write, so the flush sent
    // below finds the database locked from the start. Reads do not need that lock.
    ASSERT_TRUE(writer->execute("BEGIN IMMEDIATE"));
    const auto from = backend->app->events().size();
    auto flush = backend->app->invoke("wr_flush", {{"projectId", UUID}, {"debugTempId", "d"}});
    std::vector<std::int64_t> sent;
    for (int k = 0; k < 3; ++k) {
        // The pauses set the keys apart in time. Had they queued behind the flush, they would be
        // handled together and dated almost alike, which the check for gaps of at least 150 ms
        // would catch. The 50 ms of slack allow for uneven handling.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sent.push_back(now_ms());
        auto key = backend->app->invoke("wr_push_key", {{"projectId", UUID}, {"count", 1}, {"debugTempId", "d"}});
        ASSERT_TRUE(key.wait(std::chrono::seconds(30)));
        // A wait of zero only asks whether the answer has come. It must not have, or the key's
        // quick answer would prove nothing.
        EXPECT_FALSE(flush.wait(std::chrono::milliseconds(0))) << "key " << k << " answered after the flush";
    }
    auto chunks = events_named("wr-chunk-update", from);
    ASSERT_EQ(chunks.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        const auto dated = chunks[k].payload["last_active_at"].get<std::int64_t>();
        EXPECT_GE(dated, sent[k]) << k;
        if (k > 0) {
            EXPECT_GE(dated - chunks[k - 1].payload["last_active_at"].get<std::int64_t>(), 150) << k;
        }
    }
    // Releases the write lock. It was held for at least 600 ms, and the flush must have waited
    // that out and succeeded, not given up with an error.
    ASSERT_TRUE(writer->execute("ROLLBACK"));
    auto flushed = flush.wait(std::chrono::seconds(30));
    ASSERT_TRUE(flushed);
    EXPECT_TRUE(flushed->ok) << flushed->value.dump();
    const auto minute = chunks[0].payload["chunk_start"].get<std::int64_t>();
    // The three keys typed before the flush may lie in the minute of the first later key or, if a
    // minute turned in between, in the one before it. The range covers both chunks.
    auto stored = statistics_db::writing_chunks::load_chunks(*manager->db_pool(), UUID, minute - 60000, minute);
    ASSERT_TRUE(stored);
    int keys = 0;
    for (const auto& c : *stored) keys += c.key_count;
    // At least 3, not exactly: the chunk may also have been saved with keys sent after the flush.
    EXPECT_GE(keys, 3);
}

// The not-initialised answers come from a backend whose database cannot open: a folder
// stands where the file belongs.
TEST(WritingRhythmCommandsWithoutDatabase, AnswerNotInitialised) {
    PinnedTz tz;
    test_support::TempDir dir;
    // Creating the folder also creates its parent "data". SQLite cannot open a folder as a
    // database file, so the backend starts without one.
    std::filesystem::create_directories(dir / "data" / "statistics.db");
    auto invoke = [](const char* name, Value args) { return Value{{"invoke", name}, {"args", args}}; };
    auto run = test_support::run_ov_ipc(
        dir.path(), {invoke("wr_init_project", {{"projectId", UUID}}),
                     invoke("wr_get_history", {{"projectId", UUID}, {"startTs", 0}, {"endTs", 1}}),
                     invoke("wr_push_event", {{"projectId", UUID}, {"ms", 1}, {"timestamp", 1}}),
                     Value{{"await", true}}, invoke("wr_flush", {{"projectId", UUID}, {"debugTempId", ""}}),
                     invoke("wr_push_key", {{"projectId", UUID}, {"count", 2}, {"debugTempId", ""}}),
                     Value{{"await", true}}, invoke("wr_get_status", Value::object())});
    // A database that cannot open must not bring the process down: the commands that need it
    // answer with an error and the run still ends normally.
    EXPECT_EQ(run.status, 0);
    for (const char* command : {"wr_init_project", "wr_get_history", "wr_flush"}) {
        auto replies = run.replies(command);
        ASSERT_EQ(replies.size(), 1u) << command;
        EXPECT_EQ(replies[0]["err"], "Database not initialized") << replies[0].dump();
    }
    auto status = run.replies("wr_get_status");
    ASSERT_EQ(status.size(), 1u);
    // The refused initialisation left the counts of the event pushed before it alone.
    EXPECT_EQ(status[0]["ok"]["daily_key_count"], 1);
    // Keys are counted in memory, so the pushed event counts without a database. The result is 1
    // and not 3 because the two keys of wr_push_key were ignored: the editor never reached Text,
    // as the log line checked below says.
    EXPECT_EQ(status[0]["ok"]["session_key_count"], 1);
    EXPECT_NE(run.all_output.find("wr_push_key ignored: Current editor state is editor:unstarted (expected: Text)"),
              std::string::npos)
        << run.all_output;
}

}  // namespace
