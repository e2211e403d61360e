/*
 * Exercises the log file writer against real files: line format, rotation by size and by day,
 * buffering, and writes from several threads. Most tests derive a config from
 * application_log_config, create a writer through make() and compare the file's bytes. Size
 * rotation is decided before a record is written, on the size so far, so a file may pass its limit
 * by one record. The time in a line comes from the record, while the fixed clock supplies the date
 * for daily file names.
 */
#include "logging/file_writer.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "log_test_helpers.hpp"

namespace fs = std::filesystem;
using logging::CodedKind;
using logging::FileWriter;
using logging::FileWriterConfig;
using logging::FlushPolicy;
using logging::LogLevel;
using logging::LogRecord;
using logging::PlainKind;
using logging::RotationPolicy;

namespace {

// With its defaults this yields the line prefix [2026-12-15 09:30:00.123] [CORE] [INF133];
// from_view changes CORE to VIEW. The time is fixed text, so expected lines can be spelled out in
// full.
LogRecord coded(std::string message, std::uint32_t code = 133, LogLevel level = LogLevel::Info,
                bool from_view = false) {
    return LogRecord{"2026-12-15 09:30:00.123", std::move(message), CodedKind{"AppSystemStatus", code}, from_view,
                     level};
}

}  // namespace

class FileWriterTest : public log_test::LogDirTest {
protected:
    std::shared_ptr<log_test::FixedClock> clock = std::make_shared<log_test::FixedClock>(log_test::sample_moment());

    // keep is the number of older files left beside the active one; append says whether an
    // existing active file is continued or emptied on opening.
    FileWriterConfig size_config(std::uint64_t max_bytes, std::uint32_t keep, bool append = true) {
        auto config = logging::application_log_config(dir());
        config.rotation = {RotationPolicy::BySize{max_bytes, keep}};
        config.append = append;
        return config;
    }
    std::unique_ptr<FileWriter> make(FileWriterConfig config) {
        auto writer = FileWriter::create(std::move(config), clock);
        EXPECT_TRUE(writer.has_value()) << writer.error();
        return std::move(*writer);
    }
    fs::path active() const { return dir() / "ostrel-vivividi.current.log"; }
};

TEST_F(FileWriterTest, WritesTheExactLineFormatIntoANewFolder) {
    auto writer = make(logging::application_log_config(dir() / "nested" / "logs"));
    writer->write(coded("started"));
    writer->write(coded("careful", 133, LogLevel::Warn));
    // Codes are padded to at least three digits and not cut: 0 becomes 000, 1234 stays as it is.
    writer->write(coded("ready", 0));
    writer->write(coded("four digits", 1234, LogLevel::Error, true));
    EXPECT_EQ(read(dir() / "nested" / "logs" / "ostrel-vivividi.current.log"),
              "[2026-12-15 09:30:00.123] [CORE] [INF133] started\n"
              "[2026-12-15 09:30:00.123] [CORE] [WRN133] careful\n"
              "[2026-12-15 09:30:00.123] [CORE] [INF000] ready\n"
              "[2026-12-15 09:30:00.123] [VIEW] [ERR1234] four digits\n");
}

TEST_F(FileWriterTest, AcceptsOnlyCodedRecords) {
    auto writer = make(logging::application_log_config(dir()));
    EXPECT_TRUE(writer->accepts(CodedKind{"AppInfo", 113}));
    EXPECT_FALSE(writer->accepts(PlainKind{"Editor"}));
}

TEST_F(FileWriterTest, ContinuesAnExistingFileOrEmptiesIt) {
    fs::create_directories(dir());
    write(active(), "old line\n");
    // The writer is a temporary that ends with this statement, so its buffer is out before the
    // file is read.
    make(size_config(40000, 1))->write(coded("appended"));
    EXPECT_EQ(read(active()), "old line\n[2026-12-15 09:30:00.123] [CORE] [INF133] appended\n");
    make(size_config(40000, 1, false))->write(coded("fresh"));
    EXPECT_EQ(read(active()), "[2026-12-15 09:30:00.123] [CORE] [INF133] fresh\n");
}

TEST_F(FileWriterTest, RotatesBeforeTheRecordOnceTheLimitIsReached) {
    // The prefix is 42 bytes, so a message of 7 gives a line of 50 bytes: 800 lines make 40000.
    auto writer = make(size_config(40000, 1));
    for (int i = 0; i < 800; ++i) writer->write(coded("seven!!"));
    // Reaching the limit does not rotate by itself: the file stays at exactly 40000 until the next
    // write finds the size no longer below the limit.
    ASSERT_EQ(fs::file_size(active()), 40000u);
    EXPECT_FALSE(fs::exists(dir() / "ostrel-vivividi.current.log.1"));
    writer->write(coded("first of the new file"));
    EXPECT_EQ(fs::file_size(dir() / "ostrel-vivividi.current.log.1"), 40000u);
    EXPECT_EQ(read(active()), "[2026-12-15 09:30:00.123] [CORE] [INF133] first of the new file\n");
}

TEST_F(FileWriterTest, AFileJustBelowTheLimitTakesOneMoreLineOfAnyLength) {
    fs::create_directories(dir());
    write(active(), std::string(39999, 'z'));
    auto writer = make(size_config(40000, 1));
    // 39999 is below 40000, so the whole line goes in: 39999 + 42 + 5000 + 1 = 45042 bytes. Only
    // the next record sees the excess and rotates.
    writer->write(coded(std::string(5000, 'l')));
    EXPECT_FALSE(fs::exists(dir() / "ostrel-vivividi.current.log.1"));
    EXPECT_GT(fs::file_size(active()), 44000u);
    writer->write(coded("next"));
    EXPECT_EQ(read(active()), "[2026-12-15 09:30:00.123] [CORE] [INF133] next\n");
}

TEST_F(FileWriterTest, AnExistingLargeFileIsRotatedBeforeTheFirstRecordAndOnlyOneOlderFileIsKept) {
    fs::create_directories(dir());
    write(active(), std::string(50000, 'o'));
    write(dir() / "ostrel-vivividi.current.log.1", "older");
    auto writer = make(size_config(40000, 1));
    // The 50000 bytes found on opening count towards the limit, so the first write rotates. With
    // keep 1, the file replaces the earlier .1 instead of pushing it to .2.
    writer->write(coded("after start"));
    EXPECT_EQ(read(dir() / "ostrel-vivividi.current.log.1"), std::string(50000, 'o'));
    EXPECT_FALSE(fs::exists(dir() / "ostrel-vivividi.current.log.2"));
    EXPECT_EQ(read(active()), "[2026-12-15 09:30:00.123] [CORE] [INF133] after start\n");
}

TEST_F(FileWriterTest, KeepThreeShiftsTheNumberedFilesAndSkipsMissingOnes) {
    fs::create_directories(dir());
    write(active(), std::string(100, 'a'));
    write(dir() / "ostrel-vivividi.current.log.1", "one");
    write(dir() / "ostrel-vivividi.current.log.3", "three");
    auto writer = make(size_config(100, 3));
    // 100 bytes meet the limit of 100. First .1 has to move to .2, then the active file to .1; the
    // other order would overwrite one. The .3 file stays, since there was no .2 to move onto it.
    writer->write(coded("new"));
    EXPECT_EQ(read(dir() / "ostrel-vivividi.current.log.1"), std::string(100, 'a'));
    EXPECT_EQ(read(dir() / "ostrel-vivividi.current.log.2"), "one");
    EXPECT_EQ(read(dir() / "ostrel-vivividi.current.log.3"), "three");  // no ".2" existed to replace it

    // The active file holds 46 bytes (42 + 3 + 1), below 100, so this line still joins it and
    // brings it to 189. The write after that rotates, and one replaces three in .3.
    writer->write(coded(std::string(100, 'c')));  // past the limit again
    writer->write(coded("fourth"));
    EXPECT_EQ(read(dir() / "ostrel-vivividi.current.log.3"), "one");
    EXPECT_EQ(read(dir() / "ostrel-vivividi.current.log.2"), std::string(100, 'a'));
    EXPECT_TRUE(
        read(dir() / "ostrel-vivividi.current.log.1").starts_with("[2026-12-15 09:30:00.123] [CORE] [INF133] new\n"));
    EXPECT_EQ(read(active()), "[2026-12-15 09:30:00.123] [CORE] [INF133] fourth\n");
    EXPECT_FALSE(fs::exists(dir() / "ostrel-vivividi.current.log.4"));
}

TEST_F(FileWriterTest, KeepZeroReopensWithoutMovingAnything) {
    fs::create_directories(dir());
    write(active(), std::string(100, 'a'));
    // 100 bytes are past the limit of 50, but with no older file to keep and append on, reopening
    // continues the same file.
    make(size_config(50, 0))->write(coded("continued"));
    EXPECT_EQ(read(active()), std::string(100, 'a') + "[2026-12-15 09:30:00.123] [CORE] [INF133] continued\n");
    write(active(), std::string(100, 'a'));
    auto writer = make(size_config(50, 0, false));
    EXPECT_EQ(read(active()), "");  // emptied when opened
    writer->write(coded(std::string(60, 'm')));
    // The line before took the file to 103 bytes, past the limit of 50; with append off, reopening
    // empties the file and the long line is gone.
    writer->write(coded("emptied"));
    EXPECT_EQ(read(active()), "[2026-12-15 09:30:00.123] [CORE] [INF133] emptied\n");
    EXPECT_FALSE(fs::exists(dir() / "ostrel-vivividi.current.log.1"));
}

// One record is one line: a line end inside a message must not start a line that could pass
// for another record.
TEST_F(FileWriterTest, StripsTerminalControlAndKeepsEachRecordOnOneLine) {
    auto writer = make(logging::application_log_config(dir()));
    // Tab, carriage return and the colour sequences are dropped, whereas a line feed, as in the
    // next record, is turned into a backslash and an n.
    writer->write(coded("tab\there\rcr \x1b[31mred\x1b[0m done"));
    writer->write(coded("first\n[2026-12-15 09:30:00.123] [CORE] [ERR101] forged\nthird"));
    const std::string expected_first = "[2026-12-15 09:30:00.123] [CORE] [INF133] tabherecr red done\n";
    const std::string expected_second =
        "[2026-12-15 09:30:00.123] [CORE] [INF133] first\\n[2026-12-15 09:30:00.123] [CORE] [ERR101] "
        "forged\\nthird\n";
    EXPECT_EQ(read(active()), expected_first + expected_second);
    // The size limit counts the bytes written.
    auto limited = size_config(expected_first.size() + expected_second.size(), 1);
    auto again = make(limited);
    again->write(coded("rotated"));
    EXPECT_EQ(read(dir() / "ostrel-vivividi.current.log.1"), expected_first + expected_second);
}

TEST_F(FileWriterTest, FlushesByLevelOrEveryNRecords) {
    auto by_level = logging::application_log_config(dir());
    by_level.flush_policy = {FlushPolicy::ByLevel{}};
    {
        auto writer = make(by_level);
        writer->write(coded("debug", 1, LogLevel::Debug));
        writer->write(coded("trace", 1, LogLevel::Trace));
        EXPECT_EQ(read(active()), "");  // still in the buffer
        writer->write(coded("info", 1, LogLevel::Info));
        // Prefix 42, message 5 and line end 1 make 48 bytes; info is one letter shorter, so the
        // three lines come to 143.
        EXPECT_EQ(read(active()).size(), 3u * 48 - 1);
        writer->write(coded("debug", 1, LogLevel::Debug));
        writer->flush();
        EXPECT_EQ(read(active()).size(), 4u * 48 - 1);
    }
    fs::remove(active());
    auto every_three = logging::application_log_config(dir());
    every_three.flush_policy = {FlushPolicy::EveryN{3}};
    {
        auto writer = make(every_three);
        writer->write(coded("d1", 1, LogLevel::Debug));
        writer->write(coded("d2", 1, LogLevel::Debug));
        EXPECT_EQ(read(active()), "");
        writer->write(coded("d3", 1, LogLevel::Debug));
        EXPECT_NE(read(active()), "");
        // Counting starts again after the third record, so this one waits alone in the buffer.
        writer->write(coded("d4", 1, LogLevel::Trace));
        EXPECT_EQ(read(active()).find("d4"), std::string::npos);
    }
    // Discarding the writer puts out its buffer.
    EXPECT_NE(read(active()).find("d4"), std::string::npos);
}

TEST_F(FileWriterTest, DailyRotationSwitchesFilesWhenTheDateChanges) {
    auto config = logging::application_log_config(dir());
    config.rotation = {RotationPolicy::Daily{}};
    auto writer = make(config);
    writer->write(coded("day one"));
    auto next = log_test::sample_moment();
    next.day = 16;
    next.hour = 0;
    // Only the clock moves to the 16th. The second record still carries the 15th in its text, yet
    // lands in the new day's file, so the file is chosen by the clock.
    clock->set(next);
    writer->write(coded("day two"));
    EXPECT_EQ(read(dir() / "ostrel-vivividi.2026-12-15.log"), "[2026-12-15 09:30:00.123] [CORE] [INF133] day one\n");
    EXPECT_EQ(read(dir() / "ostrel-vivividi.2026-12-16.log"), "[2026-12-15 09:30:00.123] [CORE] [INF133] day two\n");
}

TEST_F(FileWriterTest, FileNamesFollowTheRotation) {
    auto config = logging::application_log_config(dir());
    EXPECT_EQ(FileWriter::current_file_name(config, log_test::sample_moment()), "ostrel-vivividi.current.log");
    config.rotation = {RotationPolicy::Single{}};
    // Both {} in the template are filled with the same word: current without daily rotation, the
    // date with it.
    config.file_name_template = "a.{}.{}.log";
    EXPECT_EQ(FileWriter::current_file_name(config, log_test::sample_moment()), "a.current.current.log");
    config.rotation = {RotationPolicy::Daily{}};
    EXPECT_EQ(FileWriter::current_file_name(config, log_test::sample_moment()), "a.2026-12-15.2026-12-15.log");
}

TEST_F(FileWriterTest, FailsWhenTheFolderCannotBeCreated) {
    fs::create_directories(dir());
    // A regular file stands where a folder would be needed, which Linux reports as error 20,
    // ENOTDIR.
    write(dir() / "blocker", "a file");
    auto writer = FileWriter::create(logging::application_log_config(dir() / "blocker" / "logs"), clock);
    ASSERT_FALSE(writer.has_value());
    EXPECT_EQ(writer.error(), "Not a directory (os error 20)");
}

TEST_F(FileWriterTest, ConcurrentWritersNeverInterleaveLines) {
    // 800 lines of at most 60 bytes give at most 48000, so no rotation can take lines away from
    // the count.
    auto writer = make(size_config(1'000'000, 1));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) writer->write(coded(fmt::format("thread {} line {}", t, i)));
        });
    }
    for (auto& thread : threads) thread.join();
    std::istringstream lines(read(active()));
    std::string line;
    int count = 0;
    // A torn or mixed line would break the prefix or change the number of lines, which is 4 * 200
    // = 800.
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_TRUE(line.starts_with("[2026-12-15 09:30:00.123] [CORE] [INF133] thread ")) << line;
    }
    EXPECT_EQ(count, 800);
}
