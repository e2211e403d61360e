/*
 * Tests the replacement of files as a whole, singly with write_file_atomic and in groups with
 * util::AtomicWriteBatch, on real files in a temporary folder. The steps under test run in a fixed
 * order: create a temporary, write it, sync it, rename it over the target, sync the folder. A
 * WriteFaultScope hooks into these steps to make one fail with a chosen error number or just to
 * record them. Most tests then compare the bytes and list the folder, where a forgotten temporary
 * would show up as an extra name.
 */
#include "util/atomic_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "support/temp_dir.hpp"
#include "util/cpus.hpp"
#include "util/os_error.hpp"
#include "util/start_threads.hpp"

namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so each test starts with a folder of its
// own and can compare the complete listing.
class AtomicWrite : public ::testing::Test {
protected:
    static std::string read(const fs::path& path) { return test_support::read_file(path); }
    // The stream is a temporary object, so the file is flushed and closed by the end of the
    // statement and can be read at once. Opening it this way also cuts an existing file to nothing
    // first.
    static void write_direct(const fs::path& path, std::string_view bytes) {
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Sorted because directory_iterator gives entries in no particular order; without that the
    // comparisons with fixed lists would depend on the file system.
    std::vector<std::string> names() const {
        std::vector<std::string> list;
        for (const auto& entry : fs::directory_iterator(dir_)) list.push_back(entry.path().filename().string());
        std::sort(list.begin(), list.end());
        return list;
    }

    test_support::TempDir folder_{"ostrel-atomic"};
    // Initialised from folder_, so it must stay declared after it: members are built in
    // declaration order.
    const fs::path dir_ = folder_.path();
};

TEST_F(AtomicWrite, GivesTheSameBytesAsADirectWrite) {
    // The explicit length 7 keeps the bytes after the embedded zero; without it the string would
    // end after "a".
    std::string binary("a\0b\r\n\xff\xfe", 7);
    // The 17 bytes beyond 3 MiB leave an uneven tail for a writer that works in blocks. The loop
    // changes one byte in every 4093, so a lost or shifted block is seen more easily than in a
    // uniform run of 'x'.
    std::string large(3 * 1024 * 1024 + 17, 'x');
    for (std::size_t i = 0; i < large.size(); i += 4093) large[i] = static_cast<char>(i);
    const std::string cases[] = {"", "{\n  \"id\": \"x\"\n}", "本文の中身", binary, large};

    // Both paths are reused, so from the second round on the atomic write replaces the content of
    // the round before.
    for (const auto& bytes : cases) {
        write_direct(dir_ / "direct", bytes);
        ASSERT_TRUE(util::write_file_atomic(dir_ / "atomic", bytes));
        EXPECT_EQ(read(dir_ / "atomic"), read(dir_ / "direct"));
        EXPECT_EQ(fs::file_size(dir_ / "atomic"), bytes.size());
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"atomic", "direct"})) << "no temporary file is left";
}

TEST_F(AtomicWrite, ReplacesAnExistingFileAndKeepsItsPermissions) {
    // Longer than the new content, so bytes left over from the old file would show. Its mode 0640
    // differs from the 0644 a new file gets under the common mask, which shows that the mode comes
    // from the file replaced.
    write_direct(dir_ / "record.json", "old old old old");
    ::chmod((dir_ / "record.json").c_str(), 0640);
    ASSERT_TRUE(util::write_file_atomic(dir_ / "record.json", "new"));
    EXPECT_EQ(read(dir_ / "record.json"), "new");
    EXPECT_EQ(fs::status(dir_ / "record.json").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(AtomicWrite, ANewFileGetsTheUsualPermissions) {
    // The mask belongs to the whole process, so it is set to a known value and put back before the
    // first assertion, which could leave the test early. With 022 the expected mode is 0666
    // without the group and other write bits: 0644.
    mode_t old_mask = ::umask(022);
    auto written = util::write_file_atomic(dir_ / "new.json", "{}");
    ::umask(old_mask);
    ASSERT_TRUE(written);
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "new.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(AtomicWrite, TheOldFileSurvivesAFailureAtEveryStepBeforeTheRename) {
    const util::WriteStep steps[] = {util::WriteStep::create_temp, util::WriteStep::write, util::WriteStep::sync_file,
                                     util::WriteStep::rename};
    const std::string old_bytes = "the old record, complete";
    for (auto step : steps) {
        write_direct(dir_ / "record.json", old_bytes);
        {
            // The inner block destroys the fault scope before the folder is inspected and before
            // the next round sets up its own fault.
            util::WriteFaultScope fault(step, EIO);
            auto written = util::write_file_atomic(dir_ / "record.json", std::string(4096, 'n'));
            ASSERT_FALSE(written) << static_cast<int>(step);
            // The first check ties the message to the shared helper and the second pins the
            // wording itself, so a change in the helper cannot pass unnoticed.
            EXPECT_EQ(written.error(), util::os_error_text(EIO));
            EXPECT_EQ(written.error(), "Input/output error (os error 5)");
        }
        EXPECT_EQ(read(dir_ / "record.json"), old_bytes) << static_cast<int>(step);
        // Even after a failed step the temporary must be gone, leaving the old record as the only
        // name in the folder.
        EXPECT_EQ(names(), std::vector<std::string>{"record.json"}) << "temporary removed";
    }
}

TEST_F(AtomicWrite, AFailedFolderSyncIsReportedWithTheNewBytesInPlace) {
    write_direct(dir_ / "record.json", "old");
    // The folder sync comes after the rename, so by then the target has already changed. A caller
    // must not take this error to mean that the old content is still there.
    util::WriteFaultScope fault(util::WriteStep::sync_folder, ENOSPC);
    auto written = util::write_file_atomic(dir_ / "record.json", "new");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "No space left on device (os error 28)");
    EXPECT_EQ(read(dir_ / "record.json"), "new");
    EXPECT_EQ(names(), std::vector<std::string>{"record.json"});
}

TEST_F(AtomicWrite, TheSeamCanPickOneTarget) {
    // The hook is called with the step and the final target path, not the name of the temporary.
    // An error number makes the step fail, and nullopt lets it go on.
    util::WriteFaultScope fault([](util::WriteStep step, const fs::path& target) -> std::optional<int> {
        if (step == util::WriteStep::rename && target.filename() == "b.json") return EACCES;
        return std::nullopt;
    });
    EXPECT_TRUE(util::write_file_atomic(dir_ / "a.json", "a"));
    auto b = util::write_file_atomic(dir_ / "b.json", "b");
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error(), "Permission denied (os error 13)");
    // b.json never existed, so its failed rename must leave neither the target nor its temporary.
    EXPECT_EQ(names(), std::vector<std::string>{"a.json"});
}

TEST_F(AtomicWrite, RealFailuresAnswerTheOperatingSystemText) {
    // A missing parent folder is an error; the write does not create it.
    auto missing = util::write_file_atomic(dir_ / "no-such-folder" / "x.json", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    fs::create_directory(dir_ / "taken");  // a folder cannot be replaced by a file
    fs::create_directory(dir_ / "taken" / "inside");
    auto onto_folder = util::write_file_atomic(dir_ / "taken", "x");
    ASSERT_FALSE(onto_folder);
    EXPECT_EQ(onto_folder.error(), "Is a directory (os error 21)");
    // The folder on the target path must survive the refused rename with its content.
    EXPECT_TRUE(fs::is_directory(dir_ / "taken" / "inside"));
    EXPECT_EQ(names(), std::vector<std::string>{"taken"});
}

TEST_F(AtomicWrite, ALongFileNameStillFits) {
    // Linux file systems commonly allow 255 bytes in a name, which leaves 5 here. A temporary
    // named by adding a longer suffix to the full target name would be refused.
    std::string name(250, 'n');
    ASSERT_TRUE(util::write_file_atomic(dir_ / name, "x"));
    EXPECT_EQ(read(dir_ / name), "x");
}

TEST_F(AtomicWrite, ReadersNeverSeeATornFileWhileWritersRace) {
    const fs::path target = dir_ / "shared.json";
    // Each payload repeats one letter that belongs to its writer and is at least 65536 bytes long.
    // A mix of two writers shows as a second letter and a file cut short as a smaller size, so the
    // reader needs no knowledge of which write it saw.
    auto payload = [](int writer, int round) {
        return std::string(64 * 1024 + writer * 7 + round, static_cast<char>('a' + writer));
    };
    // The target must exist before the reader starts; otherwise an early read would find no
    // complete payload and count as torn.
    ASSERT_TRUE(util::write_file_atomic(target, payload(0, 0)));

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            std::string bytes = read(target);
            bool whole =
                !bytes.empty() && bytes.find_first_not_of(bytes[0]) == std::string::npos && bytes.size() >= 64 * 1024;
            if (!whole) ++torn;
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w)
        writers.emplace_back([&, w] {
            // A failed ASSERT_TRUE returns only from this lambda: it ends this writer and marks
            // the test as failed, while the other threads run on and are still joined.
            for (int round = 0; round < 30; ++round) ASSERT_TRUE(util::write_file_atomic(target, payload(w, round)));
        });
    for (auto& t : writers) t.join();
    // Set only after the writers have been joined, so the reader keeps checking during all their
    // rounds. The reader is joined before the count is read.
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(names(), std::vector<std::string>{"shared.json"});
}

// A batch over two folders, with a file already there and new ones.
class AtomicWriteBatch : public AtomicWrite {
protected:
    struct File {
        fs::path target;
        std::string bytes;
    };
    void SetUp() override {
        fs::create_directory(dir_ / "nodes");
        fs::create_directory(dir_ / "records");
        write_direct(dir_ / "records" / "kept.json", "old old old");
        ::chmod((dir_ / "records" / "kept.json").c_str(), 0640);
        // Nodes and records alternate, so files_[2 * i] is nodes/i.json and files_[2 * i + 1] is
        // records/i.json. Node sizes grow from 100 to 38983 bytes. The failure test relies on this
        // order.
        for (int i = 0; i < 40; ++i) {
            files_.push_back({dir_ / "nodes" / fmt::format("{}.json", i), std::string(100 + i * 997, 'a' + i % 26)});
            files_.push_back({dir_ / "records" / fmt::format("{}.json", i), fmt::format("{{\"id\": {}}}", i)});
        }
        // Last of the 81 files and the only one whose target already exists, so a rename that
        // fails earlier must leave its old content alone.
        files_.push_back({dir_ / "records" / "kept.json", "new"});
    }
    Result<void> write_batch() {
        // Qualified because the fixture has the same name as the class it tests. The batch is
        // local, so a failed add drops it uncommitted on return, and each call starts a new one.
        util::AtomicWriteBatch batch;
        for (const auto& file : files_) {
            if (auto added = batch.add(file.target, file.bytes); !added) return added;
        }
        return batch.commit();
    }
    // The file names of both folders, temporaries included.
    std::vector<std::string> listing() const {
        // The folder is put in front of each name because both folders hold files such as 7.json,
        // which could not be told apart otherwise.
        std::vector<std::string> list;
        for (const char* folder : {"nodes", "records"}) {
            for (const auto& entry : fs::directory_iterator(dir_ / folder))
                list.push_back(std::string(folder) + "/" + entry.path().filename().string());
        }
        std::sort(list.begin(), list.end());
        return list;
    }
    std::vector<File> files_;
};

TEST_F(AtomicWriteBatch, GivesTheFilesADirectWriteGives) {
    // Fixes the process-wide mask for the 0644 check below; it is put back before any assertion
    // can leave the test.
    mode_t old_mask = ::umask(022);
    auto written = write_batch();
    ::umask(old_mask);
    ASSERT_TRUE(written) << written.error();
    for (const auto& file : files_) {
        // The comparison file lies beside the two folders, so it does not add to the count from
        // listing().
        write_direct(dir_ / "direct", file.bytes);
        EXPECT_EQ(read(file.target), read(dir_ / "direct")) << file.target;
        struct stat st {};
        ASSERT_EQ(::stat(file.target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, file.target.filename() == "kept.json" ? 0640u : 0644u) << file.target;
    }
    // kept.json was there before and is also one of the batch's targets, so the 81 targets account
    // for the complete listing.
    EXPECT_EQ(listing().size(), files_.size()) << "no temporary file is left";
}

// Every file is synced before any is renamed, and each folder once, after its renames.
TEST_F(AtomicWriteBatch, SyncsEachFolderOnceAfterEveryRename) {
    std::vector<std::pair<util::WriteStep, fs::path>> steps;
    // The hook only records: nullopt lets each step go on as usual.
    util::WriteFaultScope record([&](util::WriteStep step, const fs::path& target) -> std::optional<int> {
        steps.emplace_back(step, target);
        return std::nullopt;
    });
    ASSERT_TRUE(write_batch());
    auto count = [&](util::WriteStep step) {
        return std::count_if(steps.begin(), steps.end(), [&](const auto& s) { return s.first == step; });
    };
    EXPECT_EQ(count(util::WriteStep::sync_file), static_cast<long>(files_.size()));
    EXPECT_EQ(count(util::WriteStep::rename), static_cast<long>(files_.size()));
    // One sync for nodes and one for records, however many files were renamed in each.
    EXPECT_EQ(count(util::WriteStep::sync_folder), 2);
    // Positions of a step's first and last occurrence.
    auto last = [&](util::WriteStep step) {
        // Turns a reverse position into a forward index. Among 5 steps with the last match at
        // index 3, the reverse search stops 1 step in, the distance to rend() is 4, and minus 1
        // gives 3. A missing step would give -1, but the counts above have already ruled that out.
        return steps.rend() -
               std::find_if(steps.rbegin(), steps.rend(), [&](const auto& s) { return s.first == step; }) - 1;
    };
    auto first = [&](util::WriteStep step) {
        return std::find_if(steps.begin(), steps.end(), [&](const auto& s) { return s.first == step; }) - steps.begin();
    };
    // No target changes until the last file has been synced, so a failing sync still leaves the
    // old files in place.
    EXPECT_LT(last(util::WriteStep::sync_file), first(util::WriteStep::rename));
    EXPECT_LT(last(util::WriteStep::rename), first(util::WriteStep::sync_folder));
}

// A batch of many files syncs them on a few threads at once where each sync waits long (on a slow
// disk), as many as the process's idle CPUs allow (two each, at most 4); syncs that keep their
// thread running rather than blocked stay on the caller's thread, however long they wait for a CPU:
// a helper would only add the CPU it costs.
TEST_F(AtomicWriteBatch, SyncsOnAFewThreadsOnlyWhereTheSyncsWait) {
    for (int i = 0; i < 40; ++i) files_.push_back({dir_ / "nodes" / fmt::format("many-{}.json", i), "{}"});
    // CPU time used by the calling thread, which stands still while the thread sleeps or waits for
    // a processor. Wall time would also count those waits and make the running case look shorter
    // on a busy machine.
    auto cpu_now = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    for (const bool waits : {true, false}) {
        SCOPED_TRACE(waits ? "syncs that wait" : "syncs that run");
        std::set<std::thread::id> syncing;
        util::WriteFaultScope record([&](util::WriteStep step, const fs::path&) -> std::optional<int> {
            // Only file syncs are slowed down and have their thread recorded; the other steps pass
            // straight through.
            if (step != util::WriteStep::sync_file) return std::nullopt;
            syncing.insert(std::this_thread::get_id());
            // Asleep as on a slow disk, or running (kept from a CPU at times on a busy machine).
            if (waits) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else {
                for (const auto until = cpu_now() + std::chrono::milliseconds(4); cpu_now() < until;) {}
            }
            return std::nullopt;
        });
        ASSERT_TRUE(write_batch());
        if (waits) {
            EXPECT_GT(syncing.size(), 1u);
            // Two threads for each usable CPU and never more than four: one CPU allows 2, and two
            // or more allow 4.
            EXPECT_LE(syncing.size(), std::min<std::size_t>(4, 2 * util::usable_cpus()));
        } else {
            // The set must hold exactly the caller's id, so a single sync on a helper thread fails
            // the test.
            EXPECT_EQ(syncing, std::set{std::this_thread::get_id()});
        }
    }
}

// A failure before the renames changes no target; one at a rename leaves the files before it
// complete and the rest untouched; no temporary is left either way.
TEST_F(AtomicWriteBatch, AFailureLeavesWholeFilesOrNone) {
    const std::vector<std::string> before = listing();
    for (auto step : {util::WriteStep::create_temp, util::WriteStep::write, util::WriteStep::sync_file}) {
        util::WriteFaultScope fault([&](util::WriteStep at, const fs::path& target) -> std::optional<int> {
            // Both folders hold a 7.json, so the parent folder is compared too. The chosen file is
            // the 16th of 81, so others come before and after it.
            if (at == step && target.filename() == "7.json" && target.parent_path().filename() == "records") return EIO;
            return std::nullopt;
        });
        auto written = write_batch();
        ASSERT_FALSE(written) << static_cast<int>(step);
        EXPECT_EQ(written.error(), "Input/output error (os error 5)");
        EXPECT_EQ(listing(), before) << static_cast<int>(step);
        EXPECT_EQ(read(dir_ / "records" / "kept.json"), "old old old");
    }

    util::WriteFaultScope fault([&](util::WriteStep at, const fs::path& target) -> std::optional<int> {
        // files_[15] is records/7.json. The 15 files before it are nodes 0 to 7 and records 0 to
        // 6, and renames follow the order of adding, so exactly these must be in place afterwards.
        if (at == util::WriteStep::rename && target == files_[15].target) return ENOSPC;
        return std::nullopt;
    });
    ASSERT_FALSE(write_batch());
    // The faults in the loop above changed no target, so the earlier listing is still the right
    // starting point.
    std::vector<std::string> expected = before;
    for (std::size_t i = 0; i < 15; ++i) {
        EXPECT_EQ(read(files_[i].target), files_[i].bytes);
        expected.push_back(files_[i].target.parent_path().filename().string() + "/" +
                           files_[i].target.filename().string());
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(), expected);
    EXPECT_EQ(read(dir_ / "records" / "kept.json"), "old old old");
}

// The folder is held from the temporary to the rename: one moved away and replaced by a link
// meanwhile gets the file whole, and the place the link leads gets nothing.
TEST_F(AtomicWriteBatch, TheFolderHeldOpenGetsTheFileWhereverItsPathLeadsBy) {
    fs::create_directory(dir_ / "elsewhere");
    util::AtomicWriteBatch batch;
    // begin, append and end pass a file to the batch in pieces, where add takes it whole. After
    // end the content is complete, but the target appears only with commit.
    ASSERT_TRUE(batch.begin(dir_ / "nodes" / "a.json"));
    ASSERT_TRUE(batch.append("whole"));
    ASSERT_TRUE(batch.end());
    fs::rename(dir_ / "nodes", dir_ / "moved");
    // The old path now leads to elsewhere. A commit that looked up the path again would put the
    // file there, so the checks below expect it in the moved folder and nothing behind the link.
    fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "nodes");
    auto committed = batch.commit();
    ASSERT_TRUE(committed) << committed.error();
    EXPECT_EQ(read(dir_ / "moved" / "a.json"), "whole");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "moved"), fs::directory_iterator()), 1) << "no temporary";
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

TEST_F(AtomicWriteBatch, ABatchDroppedUncommittedLeavesNoTrace) {
    const std::vector<std::string> before = listing();
    {
        util::AtomicWriteBatch batch;
        // The batch goes out of scope without a commit, and its destruction has to remove the
        // temporaries of all 81 files. kept.json is still the only name listed.
        for (const auto& file : files_) ASSERT_TRUE(batch.add(file.target, file.bytes));
    }
    EXPECT_EQ(listing(), before);
}

}  // namespace
