// The connection pool over a real SQLite file, where what happens beside it decides what the
// file keeps.
#include <sqlite3.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "statistics_db/pool.hpp"
#include "support/temp_dir.hpp"

namespace {

using statistics_db::Connection;
using statistics_db::Pool;

// The files SQLite opens, with a cleanup tool that removes the log just as the next connection
// opens it by name (the moment no check beforehand can see): the connection then waits until
// the test lets it go on.
class LogRemovedAtOpen {
public:
    LogRemovedAtOpen() {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "log-removed-at-open";
        vfs_.pAppData = this;
        vfs_.xOpen = open;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~LogRemovedAtOpen() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
    }
    void arm() { armed_ = true; }
    void wait_until_removed() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return removed_; });
    }
    void let_go() {
        std::lock_guard lock(mutex_);
        going_ = true;
        changed_.notify_all();
    }

private:
    static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
        auto& self = *static_cast<LogRemovedAtOpen*>(vfs->pAppData);
        if ((flags & SQLITE_OPEN_WAL) && name && self.armed_) {
            self.armed_ = false;
            ::unlink(name);
            std::unique_lock lock(self.mutex_);
            self.removed_ = true;
            self.changed_.notify_all();
            self.changed_.wait(lock, [&] { return self.going_; });
        }
        return self.real_->xOpen(self.real_, name, file, flags, out_flags);
    }

    sqlite3_vfs* real_;
    sqlite3_vfs vfs_;
    bool armed_ = false;  // set before the connection that opens the log exists
    std::mutex mutex_;
    std::condition_variable changed_;
    bool removed_ = false, going_ = false;
};

Result<Pool> open_keys_pool(const std::string& path) {
    return Pool::open(path, [](Connection& connection) -> Result<void> {
        (void)connection.execute("PRAGMA journal_mode = WAL");
        return connection.execute("CREATE TABLE IF NOT EXISTS keys (n INTEGER)");
    });
}

std::int64_t keys_in(const std::string& path) {
    auto pool = open_keys_pool(path);
    if (!pool) return -1;
    auto connection = pool->acquire();
    if (!connection) return -1;
    auto count = connection->prepare("SELECT count(*) FROM keys");
    if (!count || !count->step()) return -1;
    return count->read_i64(0).value_or(-1);
}

// The log removed as a new connection opens it beside one that wrote: the new connection, with
// a log of its own, is the first to close, and the last to close copies what was committed
// into the file.
TEST(StatisticsPool, ALogRemovedAsAConnectionOpensItKeepsWhatWasCommittedBeforeIt) {
    test_support::TempDir dir{"ostrel-pool"};
    const std::string path = (dir / "statistics.db").string();
    {
        LogRemovedAtOpen files;
        auto pool = open_keys_pool(path);
        ASSERT_TRUE(pool) << pool.error();
        std::optional<Connection> writer(*pool->acquire());
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(writer->execute("INSERT INTO keys VALUES (1)"));
        files.arm();
        std::thread reader([&] {
            auto connection = pool->acquire();  // a fresh one, the writer being on loan
            ASSERT_TRUE(connection) << connection.error();
            (void)connection->execute("SELECT count(*) FROM keys");
        });
        files.wait_until_removed();
        writer.reset();  // back before the reader
        files.let_go();
        reader.join();
    }
    EXPECT_EQ(keys_in(path), 100);
}

}  // namespace
