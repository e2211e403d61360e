// The statistics database's connection pool and the statement layer over libsqlite3.
//
//   auto pool = statistics_db::Pool::open(path);              // one connection made at once
//   auto conn = pool->acquire();                            // waits up to 30 s for a free one
//   auto stmt = conn->prepare("SELECT id FROM projects WHERE uuid = ?");
//   stmt->bind_blob(1, key);
//   while (auto row = stmt->step()) { if (!*row) break; ... stmt->read_i64(0) ... }
//
// A Pool is a shared handle: copies are cheap and use the same connections. Every
// connection enforces foreign keys, waits up to 5000 ms on a locked database, runs with
// synchronous = NORMAL and keeps the write-ahead log it leaves behind small. Errors are
// SQLite's own texts. Only fixed SQL texts are prepared; values always go through the bind
// calls.
//
// The file it uses is the one at the path: before a connection is handed out, the pool checks
// that the file there, its log ("-wal") and shared memory ("-shm") are those it opened, and
// that the file's header still carries the marks and at least the change counter it had, and
// that nothing but a checkpoint wrote the file since (a checkpoint of another process too).
// When not (a cleanup tool, a sync client, a backup restored over it), every connection to the old
// one is closed before another opens, so that no file is ever written through two logs: the
// last one closed copies its committed pages into the file it belongs to, except into a file
// overwritten in place, whose log is dropped. A file another than before is opened afresh and
// prepared. A file this process may only read is opened read-only, making no files beside it,
// and each such connection is closed after its lease, so that a file writable again is written.
// A write refused for lack of room has the log checkpointed and truncated, so that a little
// room is enough for the next one, and from then on copied into the file every few pages, so
// that it never takes the room that copy needs, until the disk has room again.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace statistics_db {

struct PoolState;

struct PoolLimits {
    std::size_t max_connections = 10;
    std::chrono::milliseconds acquire_timeout = std::chrono::seconds(30);
    std::chrono::milliseconds idle_timeout = std::chrono::minutes(10);
    std::chrono::milliseconds max_lifetime = std::chrono::minutes(30);
};

// One prepared statement; finalised when it goes.
class Statement {
public:
    Statement(sqlite3_stmt* stmt, PoolState* pool) : stmt_(stmt), pool_(pool) {}
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    // Parameters count from 1.
    Statement& bind_i64(int index, std::int64_t value);
    Statement& bind_f64(int index, double value);
    Statement& bind_text(int index, std::string_view value);
    Statement& bind_blob(int index, const std::vector<std::uint8_t>& value);
    Statement& bind_null(int index);
    Statement& bind_optional_text(int index, const std::optional<std::string>& value);

    // true while a row is there, false when done.
    Result<bool> step();
    // Steps to the end; for statements without rows.
    Result<void> run();
    // Makes the statement ready to run again; the bound values stay.
    void reset();

    // Columns by position (from 0). NULL reads as 0 / 0.0; a text or blob where a number is
    // expected and a 64-bit value outside the 32-bit range fail.
    Result<std::int64_t> read_i64(int column) const;
    Result<std::int32_t> read_i32(int column) const;
    Result<double> read_f64(int column) const;
    Result<std::optional<std::string>> read_optional_text(int column) const;
    Result<std::string> read_text(int column) const;
    // The position of a named result column.
    Result<int> column(std::string_view name) const;

private:
    sqlite3_stmt* stmt_;
    PoolState* pool_;         // told of a write refused for lack of room
    std::string bind_error_;  // the first failed bind, reported by the next step
};

// Reads the current row's columns into fields, by position or by name, keeping the first
// failure:  RowReader(stmt).i64("chunk_start", c.chunk_start).f64(2, c.writing_sum).result()
class RowReader {
public:
    explicit RowReader(const Statement& stmt) : stmt_(stmt) {}
    RowReader& i64(int column, std::int64_t& field) { return take(stmt_.read_i64(column), field); }
    RowReader& i32(int column, std::int32_t& field) { return take(stmt_.read_i32(column), field); }
    RowReader& f64(int column, double& field) { return take(stmt_.read_f64(column), field); }
    RowReader& text(int column, std::string& field) { return take(stmt_.read_text(column), field); }
    RowReader& i64(std::string_view name, std::int64_t& field);
    RowReader& i32(std::string_view name, std::int32_t& field);
    RowReader& f64(std::string_view name, double& field);
    RowReader& text(std::string_view name, std::string& field);
    Result<void> result() const;

private:
    template <class T, class F>
    RowReader& take(Result<T> value, F& field) {
        if (value)
            field = std::move(*value);
        else if (error_.empty())
            error_ = value.error();
        return *this;
    }
    int at(std::string_view name);

    const Statement& stmt_;
    std::string error_;
};

// Every row of the statement, each read into a fresh T by `read(RowReader&, T&)`; the
// first failure fails the whole query.
template <class T, class Read>
Result<std::vector<T>> collect_rows(Statement& stmt, Read read) {
    std::vector<T> rows;
    while (true) {
        auto row = stmt.step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return rows;
        T item{};
        RowReader reader(stmt);
        read(reader, item);
        if (auto done = reader.result(); !done) return std::unexpected(done.error());
        rows.push_back(std::move(item));
    }
}

// A connection on loan from the pool; it goes back when the lease ends.
class Connection {
public:
    Connection(std::shared_ptr<PoolState> pool, sqlite3* db, std::chrono::steady_clock::time_point born,
               std::uint64_t epoch, std::uint64_t file);
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&&) = delete;
    ~Connection();

    Result<Statement> prepare(std::string_view sql);
    // Runs one statement without parameters.
    Result<void> execute(std::string_view sql);
    std::int64_t last_insert_rowid() const;
    // Which file of the pool's path this connection uses (see Pool::file).
    std::uint64_t file() const { return file_; }
    // Whether what this connection wrote is in the file at the pool's path: false once that
    // file was removed, replaced or overwritten (the pool then stops using it).
    bool file_still_at_path() const;

private:
    friend class Pool;  // cuts the log back before a lease
    std::shared_ptr<PoolState> pool_;
    sqlite3* db_;
    std::chrono::steady_clock::time_point born_;
    std::uint64_t epoch_;  // the pool's epoch it was opened in
    std::uint64_t file_;
};

// A write transaction begun with BEGIN IMMEDIATE: a second writer waits for the write lock
// (within the busy timeout) at its start instead of failing later when a read lock cannot
// be upgraded. Rolled back unless committed.
class WriteTransaction {
public:
    static Result<WriteTransaction> begin(Connection& connection);
    WriteTransaction(WriteTransaction&& other) noexcept;
    WriteTransaction& operator=(WriteTransaction&&) = delete;
    ~WriteTransaction();
    Result<void> commit();

private:
    explicit WriteTransaction(Connection& connection) : connection_(&connection) {}
    Connection* connection_;
};

// Makes a file the pool opens ready for use (journal mode, tables), on its first connection.
// Run again on the next connection while it fails.
using PrepareFile = std::function<Result<void>(Connection&)>;

class Pool {
public:
    // Opens the file (creating it and its folder when missing) and makes the first connection,
    // so an unreachable file fails here; so does a missing file whose folder this process may
    // not write. A file it may only read is opened for reading.
    static Result<Pool> open(const std::string& path, PrepareFile prepare = {}, PoolLimits limits = {});

    Result<Connection> acquire() const;
    // Runs one statement without parameters on a pooled connection.
    Result<void> execute(std::string_view sql) const;
    // Connections open now, on loan or idle.
    std::size_t open_connections() const;
    // Names the file the pool uses at its path: 0 for the first, the next number for each other
    // file it finds there. A file used before keeps its number when it comes back, moved back
    // or copied there (over it in place too), by the id the pool wrote into its header when it
    // prepared it.
    std::uint64_t file() const;
    // How many times the pool took a file found at its path: one more for each, a file that
    // comes back among them (which may then hold less than was stored into it).
    std::uint64_t arrivals() const;

private:
    explicit Pool(std::shared_ptr<PoolState> state) : state_(std::move(state)) {}
    std::shared_ptr<PoolState> state_;
};

}  // namespace statistics_db
