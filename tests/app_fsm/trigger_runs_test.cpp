// The automatic export runs on a real project folder: plans chosen by trigger, binds, the
// export history in a real statistics database, the log lines, and runs that overlap.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app_fsm/active_state.hpp"
#include "app_fsm/auto_exports.hpp"
#include "broker/broker.hpp"
#include "export_triggers_support.hpp"
#include "json/value.hpp"
#include "runtime/task.hpp"
#include "statistics_db/stats.hpp"
#include "support/app_backend.hpp"
#include "support/eventually.hpp"
#include "support/held_open.hpp"
#include "support/project_folder.hpp"
#include "support/temp_dir.hpp"
#include "types/bind.hpp"
#include "writing_rhythm/manager.hpp"

namespace {

namespace fs = std::filesystem;
using namespace export_triggers_test;
using std::chrono::milliseconds;

// An upper limit for a run that hangs. Waits end as soon as the run does, so a generous value
// costs a passing test nothing.
constexpr auto LIMIT = std::chrono::seconds(30);

// A time in milliseconds since the epoch, the unit of the export history. minutes_ago(4, 30) is
// now minus 240000 minus 30000, that is 4.5 minutes ago, which counts as 4 whole minutes.
std::int64_t minutes_ago(int minutes, int extra_seconds = 0) {
    const auto now = std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    return now.count() - minutes * 60'000LL - extra_seconds * 1000LL;
}

// Each test gets a fresh project folder and shell. The usual order is plans first, then open(),
// then fire(). The database is there only if the test calls open_database().
class TriggerRuns : public ::testing::Test {
protected:
    void SetUp() override {
        write_project(project_, {"吾輩は猫である。"});
        // Puts the real export runs behind the app_fsm::ExportTriggers that fire() asks the shell
        // for.
        app_fsm::install_auto_exports(*app_);
        // Managed while still empty: until a test calls open(), a run finds no open project.
        app_->manage(active_path_);
        app_->manage(active_bind_);
    }
    void TearDown() override { app_->shut_down(); }

    // The statistics database the runs look their history up in.
    statistics_db::Pool open_database() {
        auto rhythm = std::make_shared<writing_rhythm::WritingRhythmManager>();
        EXPECT_TRUE(rhythm->init_db((dir_ / "statistics.db").string()));
        // Runs find the database through this managed object. A test that leaves open_database()
        // out therefore covers exports without a database.
        app_->manage(rhythm);
        return *rhythm->db_pool();
    }
    // Sets what the runs see as open. It can be called again between two runs to change the
    // project or the bind; std::nullopt means that no bind is active.
    void open(const std::string& path, std::optional<std::string> bind = "main") {
        (void)active_path_->path.with([&](auto& value) { value = path; });
        (void)active_bind_->bind_id.with([&](auto& value) { value = bind; });
    }
    // Fires the trigger through the managed seam the machine actor and the node save call,
    // and answers the run's log lines once it has ended.
    std::vector<std::string> fire(const char* trigger) {
        // Must exist before the trigger fires, or the first lines of the run would be missed.
        CapturedTriggerLog log;
        app_->state<app_fsm::ExportTriggers>().trigger(trigger);
        // trigger() returns before the run has ended, so the lines are complete only after this
        // wait.
        EXPECT_TRUE(app_->state<app_fsm::ExportTriggers>().wait_for_runs(LIMIT));
        return log.lines();
    }
    std::string exported(const std::string& name) const { return test_support::read_file(project_ / "exports" / name); }
    std::string exported_path(const std::string& name) const { return (project_ / "exports" / name).string(); }

    // Declared first because the project and the shell's paths are made from it. Members are
    // destroyed in reverse order, so the folder also outlives them.
    test_support::TempDir dir_{"ostrel-triggers"};
    fs::path project_ = dir_ / "novel";
    std::shared_ptr<shell::headless::HeadlessShell> app_ =
        shell::headless::HeadlessShell::create(test_support::app_paths_in(dir_ / "app"));
    std::shared_ptr<app_fsm::ActiveProjectPath> active_path_ = std::make_shared<app_fsm::ActiveProjectPath>();
    std::shared_ptr<app_fsm::ActiveBindId> active_bind_ = std::make_shared<app_fsm::ActiveBindId>();
};

TEST_F(TriggerRuns, EachTriggerRunsItsOwnPlansInFileOrder) {
    // Six plans, of which two match "on_save". The trigger is compared exactly, so "On_Save" does
    // not run, and neither does the plan without a trigger. The two matching plans stand at both
    // ends of the file, so their order in the log is the order of the file.
    write_plans(project_,
                {plan("s1", "first", "on_save", {{"fileName", "first"}}),
                 plan("x1", "at exit", "on_exit", {{"fileName", "exit"}}),
                 plan("m1", "by hand", "manual", {{"fileName", "manual"}}),
                 plan("c1", "case", "On_Save", {{"fileName", "case"}}),
                 plan("n1", "none", nullptr, {{"fileName", "none"}}), plan("s2", "草稿", "on_save", {}, "aozora")});
    open(project_.string());

    // The shape that the line counts in the other tests build on: one line at the start, two for
    // each plan that runs, one at the end. The start line counts only the matching plans.
    EXPECT_EQ(fire("on_save"),
              (std::vector<std::string>{
                  "[INF113] trigger_exports[on_save]: Starting 2 plan(s)",
                  "[INF113] trigger_exports[on_save]: Running plan 'first' (bind: main)",
                  "[INF113] trigger_exports[on_save]: Plan 'first' succeeded: " + exported_path("first.txt"),
                  "[INF113] trigger_exports[on_save]: Running plan '草稿' (bind: main)",
                  "[INF113] trigger_exports[on_save]: Plan '草稿' succeeded: " + exported_path("草稿.txt"),
                  "[INF113] trigger_exports[on_save]: All exports completed",
              }));
    EXPECT_NE(exported("first.txt").find("吾輩は猫である。"), std::string::npos);
    EXPECT_NE(exported("草稿.txt").find("吾輩は猫である。"), std::string::npos) << "the plan name is the default stem";
    EXPECT_FALSE(fs::exists(project_ / "exports" / "exit.txt"));

    const auto exit_lines = fire("on_exit");
    // One matching plan gives 1 + 2 + 1 lines.
    ASSERT_EQ(exit_lines.size(), 4u);
    EXPECT_EQ(exit_lines[1], "[INF113] trigger_exports[on_exit]: Running plan 'at exit' (bind: main)");
    EXPECT_TRUE(fs::exists(project_ / "exports" / "exit.txt"));
    for (const char* never : {"manual.txt", "case.txt", "none.txt"})
        EXPECT_FALSE(fs::exists(project_ / "exports" / never)) << never;
}

TEST_F(TriggerRuns, QuietWhenThereIsNothingToRun) {
    write_plans(project_, {plan("s1", "first", "on_save", {})});
    // open() has not been called yet. A run without a project must not even log its start.
    EXPECT_TRUE(fire("on_save").empty()) << "no project open";
    EXPECT_FALSE(fs::exists(project_ / "exports"));

    open(project_.string());
    EXPECT_TRUE(fire("on_exit").empty()) << "no plan of the trigger";
    // A project need not have a plan file, so a missing one counts as no plans and not as an
    // error, unlike the broken one in the next test.
    fs::remove(project_ / "config" / "convert.json");
    EXPECT_TRUE(fire("on_save").empty()) << "no plan file";
    // The exports folder is made only when a plan writes into it; quiet runs leave no trace on
    // disk.
    EXPECT_FALSE(fs::exists(project_ / "exports"));
}

TEST_F(TriggerRuns, AnUnreadablePlanFileIsLoggedAndEndsTheRun) {
    // Valid JSON, but the one card lacks the other keys of a plan. A single bad card makes the
    // whole file fail to load.
    test_support::write_file(project_ / "config" / "convert.json", R"({"cards": [{"id": "only-an-id"}]})");
    open(project_.string());
    const auto lines = fire("on_save");
    // The run ends at the load, so there is neither a start nor an end line around the error.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(
        "[ERR126] trigger_exports[on_save]: Failed to load convert.json: Failed to parse convert.json: "))
        << lines[0];
}

TEST_F(TriggerRuns, TheBindIsThePlansOrTheActiveOne) {
    write_bind(project_, "other", {"別の束"});
    // The first plan names its own bind. The second leaves the choice to the active one, so its
    // result depends on what open() sets below.
    write_plans(project_, {plan("p1", "own bind", "on_save", {{"fileName", "own"}}, "txt", "other"),
                           plan("p2", "empty bind", "on_save", {{"fileName", "active"}}, "txt", "")});
    // With no active bind the first plan still runs and the second is skipped with a warning.
    // Skipping does not end the run, and the start line has counted both plans.
    open(project_.string(), std::nullopt);
    EXPECT_EQ(fire("on_save"),
              (std::vector<std::string>{
                  "[INF113] trigger_exports[on_save]: Starting 2 plan(s)",
                  "[INF113] trigger_exports[on_save]: Running plan 'own bind' (bind: other)",
                  "[INF113] trigger_exports[on_save]: Plan 'own bind' succeeded: " + exported_path("own.txt"),
                  "[WRN126] trigger_exports[on_save]: Plan 'empty bind' has no targetBindId and no "
                  "active bind, skipping",
                  "[INF113] trigger_exports[on_save]: All exports completed",
              }));
    EXPECT_NE(exported("own.txt").find("別の束"), std::string::npos);

    open(project_.string(), "main");
    EXPECT_EQ(fire("on_save")[3], "[INF113] trigger_exports[on_save]: Running plan 'empty bind' (bind: main)");
    EXPECT_NE(exported("active.txt").find("吾輩は猫である。"), std::string::npos);

    open(project_.string(), "");
    const auto lines = fire("on_save");
    EXPECT_EQ(lines[3], "[INF113] trigger_exports[on_save]: Running plan 'empty bind' (bind: )")
        << "an empty active bind is still a bind";
    // The run does not check the active bind beforehand: it is tried as it stands, and the export
    // itself fails.
    EXPECT_TRUE(lines[4].starts_with("[ERR126] trigger_exports[on_save]: Plan 'empty bind' failed: ")) << lines[4];
}

TEST_F(TriggerRuns, AFailingPlanIsLoggedUnrecordedAndTheNextOneRuns) {
    auto pool = open_database();
    // Format names are case-sensitive: "txt" is known, "TXT" is not. The failing plan comes first
    // so that the next one can show the run goes on.
    write_plans(project_, {plan("bad", "upper case", "on_exit", {}, "TXT"),
                           plan("good", "good", "on_exit", {{"encoding", "shift_jis"}})});
    open(project_.string());
    const auto lines = fire("on_exit");
    // A failed plan takes two lines just like a successful one, which gives 1 + 2 + 2 + 1.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2],
              "[ERR126] trigger_exports[on_exit]: Plan 'upper case' failed: Unsupported format for export: TXT");
    EXPECT_EQ(lines[4], "[INF113] trigger_exports[on_exit]: Plan 'good' succeeded: " + exported_path("good.txt"));
    // Both characters take two bytes in this encoding, so four bytes cover them. In UTF-8 they
    // would take six.
    EXPECT_EQ(exported("good.txt").substr(0, 4), "\x8c\xe1\x94\x79") << "吾輩 in Shift_JIS";
    // Only the success is in the history. A recorded failure would count towards the plan's
    // interval and hold back the next attempt.
    EXPECT_EQ(history(pool), (std::vector<HistoryRow>{{"good", "on_exit", PROJECT_UUID}}));
}

// A chapter that cannot be read fails the plan as a manual run fails, logged with the same text,
// and the plan's earlier export stays as it was.
TEST_F(TriggerRuns, AChapterThatCannotBeReadFailsThePlanAndKeepsItsFile) {
    write_plans(project_, {plan("s1", "draft", "on_save", {{"fileName", "draft"}})});
    open(project_.string());
    // The first run has to succeed, since it makes the file that the second one must leave alone.
    ASSERT_EQ(fire("on_save").size(), 4u);
    const std::string before = exported("draft.txt");
    ASSERT_NE(before.find("吾輩は猫である。"), std::string::npos);

    fs::remove(project_ / "nodes" / "a1.json");
    // A directory in the file's place can be found but not read, whatever the rights of the user.
    // Taking away the read permission would not stop root.
    fs::create_directory(project_ / "nodes" / "a1.json");  // unreadable for root too
    const auto lines = fire("on_save");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2],
              "[ERR126] trigger_exports[on_save]: Plan 'draft' failed: Failed to read node file for n1: Cannot read "
              "\"nodes/a1.json\": Is a directory (os error 21)");
    // The chapter is missing, so the old export must stay whole: neither emptied nor replaced by a
    // text with a gap.
    EXPECT_EQ(exported("draft.txt"), before);
}

TEST_F(TriggerRuns, IntervalsCountWholeMinutesSinceTheLastRecordedSuccess) {
    auto pool = open_database();
    // Exactly five minutes with an interval of 5: the limit is reached, so the plan runs.
    ASSERT_TRUE(statistics_db::stats::record_export(pool, "due", PROJECT_UUID, "on_save", minutes_ago(5)));
    // 4.5 minutes count as 4 whole minutes, and 4 is less than 5, so this plan is skipped.
    ASSERT_TRUE(statistics_db::stats::record_export(pool, "recent", PROJECT_UUID, "on_save", minutes_ago(4, 30)));
    // Recorded just now, but its plan has the interval 0, which sets no limit.
    ASSERT_TRUE(statistics_db::stats::record_export(pool, "unlimited", PROJECT_UUID, "on_save", minutes_ago(0)));
    // A success recorded at time 0 must not hold the plan back.
    ASSERT_TRUE(statistics_db::stats::record_export(pool, "zero", PROJECT_UUID, "on_save", 0));
    write_plans(project_, {plan("due", "due", "on_save", {}, "txt", std::nullopt, 5),
                           plan("recent", "recent", "on_save", {}, "txt", std::nullopt, 5),
                           plan("unlimited", "unlimited", "on_save", {}, "txt", std::nullopt, 0),
                           plan("zero", "zero", "on_save", {}, "txt", std::nullopt, 5)});
    open(project_.string());
    const auto lines = fire("on_save");
    // One start line, two each for the three plans that run, one for the skipped plan and one at
    // the end: 1 + 6 + 1 + 1.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[3],
              "[INF113] trigger_exports[on_save]: Plan 'recent' skipped because interval limit (5 min) has "
              "not passed yet. (Elapsed: 4 min)");
    EXPECT_FALSE(fs::exists(project_ / "exports" / "recent.txt"));
    for (const char* ran : {"due.txt", "unlimited.txt", "zero.txt"})
        EXPECT_TRUE(fs::exists(project_ / "exports" / ran)) << ran;

    const auto rows = history(pool);
    // Four rows were put in above and three plans ran. A success adds a row and does not overwrite
    // the earlier one, and the skipped plan adds none.
    ASSERT_EQ(rows.size(), 7u);
    // Leaves out the four rows put in by the test.
    EXPECT_EQ(std::vector<HistoryRow>(rows.begin() + 4, rows.end()),
              (std::vector<HistoryRow>{{"due", "on_save", PROJECT_UUID},
                                       {"unlimited", "on_save", PROJECT_UUID},
                                       {"zero", "on_save", PROJECT_UUID}}));
    // The latest row decides: 'due' now has one from five minutes ago and one from the first run,
    // and 0 minutes have passed since the newer.
    EXPECT_EQ(fire("on_save")[1],
              "[INF113] trigger_exports[on_save]: Plan 'due' skipped because interval limit (5 "
              "min) has not passed yet. (Elapsed: 0 min)")
        << "the success just recorded counts";
}

TEST_F(TriggerRuns, WithoutTheDatabaseNoIntervalAppliesAndNothingIsRecorded) {
    write_plans(project_, {plan("p", "limited", "on_save", {}, "txt", std::nullopt, 60)});
    open(project_.string());
    // The second run follows at once, far inside the 60 minutes. It would be skipped if the first
    // success were remembered anywhere else than in the database.
    for (int run = 0; run < 2; ++run) {
        const auto lines = fire("on_save");
        ASSERT_EQ(lines.size(), 4u) << "run " << run;
        EXPECT_EQ(lines[2],
                  "[INF113] trigger_exports[on_save]: Plan 'limited' succeeded: " + exported_path("limited.txt"));
    }
}

TEST_F(TriggerRuns, DatabaseErrorsAreLoggedAndThePlanStillExports) {
    auto pool = open_database();
    // The pool stays usable while each query on the history fails, which tests errors of the
    // database and not its absence.
    ASSERT_TRUE(pool.execute("DROP TABLE export_history"));
    write_plans(project_, {plan("p", "limited", "on_save", {}, "txt", std::nullopt, 5)});
    open(project_.string());
    // The history fails twice, before the export and after it. A failed look-up is a warning and
    // counts as no limit; a failed record is an error, but the exported file stays and the run
    // ends as usual.
    EXPECT_EQ(fire("on_save"),
              (std::vector<std::string>{
                  "[INF113] trigger_exports[on_save]: Starting 1 plan(s)",
                  "[WRN126] trigger_exports[on_save]: Failed to query last export success time: no such table: "
                  "export_history",
                  "[INF113] trigger_exports[on_save]: Running plan 'limited' (bind: main)",
                  "[INF113] trigger_exports[on_save]: Plan 'limited' succeeded: " + exported_path("limited.txt"),
                  "[ERR126] trigger_exports[on_save]: Failed to update export success history: no such table: "
                  "export_history",
                  "[INF113] trigger_exports[on_save]: All exports completed",
              }));
}

TEST_F(TriggerRuns, AFileUrlOpensTheFolderAndAFolderWithoutIdIsItsOwnKey) {
    auto pool = open_database();
    write_plans(project_, {plan("p", "url", "on_save", {})});
    // The temporary folder's path is absolute and starts with a slash, so this gives a URL with
    // three slashes.
    open("file://" + project_.string());
    EXPECT_EQ(fire("on_save")[2],
              "[INF113] trigger_exports[on_save]: Plan 'url' succeeded: " + exported_path("url.txt"));
    EXPECT_NE(exported("url.txt").find("吾輩は猫である。"), std::string::npos);

    // Takes the id out of the project between the two runs; the open path stays the same.
    test_support::write_file(project_ / "project.json.zarn", R"({"version": "0.1.0", "name": "no id"})");
    (void)fire("on_save");
    // The same plan has a row under each key. The second key is the plain folder path although the
    // project was opened by URL, so both ways of opening share one history.
    EXPECT_EQ(history(pool),
              (std::vector<HistoryRow>{{"p", "on_save", PROJECT_UUID}, {"p", "on_save", project_.string()}}));
}

TEST_F(TriggerRuns, AutomaticFileNamesStayInsideTheTargetFolder) {
    write_plans(project_,
                {plan("a", "escape", "on_save", {{"fileName", "../escaped"}}), plan("b", "../named", "on_save", {}),
                 plan("c", "absolute", "on_save", {{"fileName", (dir_ / "abs").string()}})});
    open(project_.string());
    const auto lines = fire("on_save");
    ASSERT_EQ(lines.size(), 8u);
    for (std::size_t at : {2u, 4u, 6u}) EXPECT_NE(lines[at].find("' failed: "), std::string::npos) << lines[at];
    // One step up from the exports folder is the project folder, where this file would have
    // landed.
    EXPECT_FALSE(fs::exists(project_ / "escaped.txt"));
    EXPECT_FALSE(fs::exists(project_ / "named.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "abs.txt"));
}

// A run is held in its open of the plan file: it cannot finish before the test lets it read,
// so the triggers that come meanwhile certainly overlap it.
TEST_F(TriggerRuns, OverlappingTriggersRunOneAfterTheOtherAndMerge) {
    write_plans(project_, {plan("p", "merged", "on_save", {{"fileName", "merged"}})});
    // Set up before the first trigger, so that the run's first open of the plan file is caught.
    test_support::HeldOpen held(project_ / "config" / "convert.json");
    if (!held.watching()) GTEST_SKIP() << "file opens cannot be held here (not root)";
    open(project_.string());

    CapturedTriggerLog log;
    auto& triggers = app_->state<app_fsm::ExportTriggers>();
    triggers.trigger("on_save");
    // From here on the first run is certainly under way. Without this wait the next triggers might
    // come before it began and not overlap it.
    ASSERT_TRUE(test_support::eventually([&] { return held.holding(); }));
    // Each save stores its text before it fires, as a real save does. The first of the three
    // triggers asks for another run, and the other two join that one.
    for (const char* text : {"二度目の保存。", "三度目の保存。", "最後の保存。"}) {
        write_node(project_, "a1", text);
        triggers.trigger("on_save");
    }
    // A wait that reaches its limit answers false, and must do so here because the first run is
    // still held.
    EXPECT_FALSE(triggers.wait_for_runs(milliseconds(50))) << "the held run and the merged one are not done";
    held.let_one_through();
    // The held run has read the plans once its file is written; only then may the merged run
    // open them.
    ASSERT_TRUE(test_support::eventually([&] { return fs::exists(project_ / "exports" / "merged.txt"); }));
    // The second hold is the merged run opening the plan file. It reads the plans afresh and does
    // not reuse those of the first run.
    ASSERT_TRUE(test_support::eventually([&] { return held.holding(); }));
    held.let_one_through();
    ASSERT_TRUE(triggers.wait_for_runs(LIMIT));

    const std::vector<std::string> one_run{
        "[INF113] trigger_exports[on_save]: Starting 1 plan(s)",
        "[INF113] trigger_exports[on_save]: Running plan 'merged' (bind: main)",
        "[INF113] trigger_exports[on_save]: Plan 'merged' succeeded: " + exported_path("merged.txt"),
        "[INF113] trigger_exports[on_save]: All exports completed",
    };
    // The lines of two whole runs, one after the other. Runs at the same time would mix their
    // lines, and a run for each trigger would give four blocks.
    std::vector<std::string> two_runs = one_run;
    two_runs.insert(two_runs.end(), one_run.begin(), one_run.end());
    EXPECT_EQ(log.lines(), two_runs) << "four triggers, one held run and one merged run, never interleaved";
    // The merged run starts after the last save, so the text saved last is the one that stays in
    // the file.
    EXPECT_EQ(exported("merged.txt"), "最後の保存。");
}

// A run in a project the writer has open asks what the project keeps of the open project's index,
// as the broker's own export does: no record is read again (one held in its open holds none),
// and a file a record names is still not replaced.
TEST_F(TriggerRuns, InAnOpenProjectARunAsksWhatItKeepsOfTheOpenProjectsIndex) {
    write_plans(project_, {plan("p", "again", "on_save", {{"fileName", "again"}}),
                           plan("k", "kept", "on_save", {{"fileName", "kept"}})});
    const std::string id = "0190f5a0-0000-7000-8000-0000000000e1";
    const fs::path record = project_ / "AssetMetadata" / (id + ".json");
    // The record claims exports/kept.txt as the file of an image, so the second plan's target
    // belongs to an asset. No record names exports/again.txt, so the first plan may replace that
    // file although it exists too.
    test_support::write_file(record, test_support::image_record(id, "exports/kept.txt").to_json());
    test_support::write_file(project_ / "exports" / "again.txt", "before");
    test_support::write_file(project_ / "exports" / "kept.txt", "the picture's");
    auto [state, broker] = broker::ZarnBroker::start();
    // The broker works on a task of its own, and the requests below are answered from there.
    auto task = runtime::spawn([b = std::move(broker)]() mutable { std::move(b).run(); });
    ASSERT_TRUE(broker::send_and_await(state, broker::query::OpenProject{{}, project_.string()}));
    // A removal once the open is done: the index is learnt.
    test_support::write_file(project_ / "nodes" / "orphan.json", "{}");
    // The node is in no bind, so its removal leaves the exported chapter as it is.
    ASSERT_TRUE(broker::send_and_await(state, broker::query::DeleteNode{{}, "orphan"}));
    open(project_.string());

    {
        // Watches the record and not the plan file: if the run opened it to find out which files
        // are taken, it would stop there and be noticed.
        test_support::HeldOpen held(record);
        if (!held.watching()) GTEST_SKIP() << "file opens cannot be held here (not root)";
        CapturedTriggerLog log;
        auto& triggers = app_->state<app_fsm::ExportTriggers>();
        triggers.trigger("on_save");
        // Ends in either case: the run is caught at the record, or it finishes. Waiting only for a
        // hold would use up the whole limit whenever the run behaves as expected.
        ASSERT_TRUE(
            test_support::eventually([&] { return held.holding() || triggers.wait_for_runs(milliseconds(1)); }));
        EXPECT_FALSE(held.holding()) << "the run read a record";
        while (held.holding()) held.let_one_through();
        ASSERT_TRUE(triggers.wait_for_runs(LIMIT));
        // The refusal names the record, so the run knows about it without having opened it. The
        // refused plan does not end the run.
        EXPECT_EQ(log.lines(),
                  (std::vector<std::string>{
                      "[INF113] trigger_exports[on_save]: Starting 2 plan(s)",
                      "[INF113] trigger_exports[on_save]: Running plan 'again' (bind: main)",
                      "[INF113] trigger_exports[on_save]: Plan 'again' succeeded: " + exported_path("again.txt"),
                      "[INF113] trigger_exports[on_save]: Running plan 'kept' (bind: main)",
                      "[ERR126] trigger_exports[on_save]: Plan 'kept' failed: Failed to write output "
                      "file: Refusing to replace \"exports/kept.txt\": AssetMetadata/" +
                          id + ".json names it",
                      "[INF113] trigger_exports[on_save]: All exports completed",
                  }));
    }
    EXPECT_EQ(exported("again.txt"), "吾輩は猫である。");
    EXPECT_EQ(exported("kept.txt"), "the picture's");
    // Lets go of the test's side of the broker so that its loop can end. This has to come before
    // the wait for the task, which would otherwise not return.
    state = broker::BrokerState{};
    (void)task.wait();
}

}  // namespace
