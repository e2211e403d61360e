#include "statistics_db/pool.hpp"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "logging/log.hpp"

namespace activity_db {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The write-ahead log is copied into the file once it holds this many pages, and cut back to
// this size when it starts over: it never takes more than a little room on the disk, and a
// disk that filled up needs only that little back.
constexpr int WAL_CHECKPOINT_PAGES = 32;
constexpr int JOURNAL_SIZE_LIMIT = 128 * 1024;

struct IdleConnection {
    sqlite3* db;
    SteadyClock::time_point born;
    SteadyClock::time_point idle_since;
    std::uint64_t file;
};

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identity_at(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

// Why this process may not write the database at `path`; none when it may. SQLite would open
// such a file read-only and make its journal files with the file's mode, and those would
// keep it read-only after the file is made writable again.
std::optional<std::string> unwritable(const std::string& path) {
    const std::filesystem::path file(path);
    const std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";
    for (const std::string& needed : {path, folder}) {
        if (needed == path && ::access(path.c_str(), F_OK) != 0) continue;  // made when missing
        if (::access(needed.c_str(), W_OK) != 0)
            return fmt::format("{} cannot be written: {}", needed, std::strerror(errno));
    }
    return std::nullopt;
}

std::string error_of(sqlite3* db) { return sqlite3_errmsg(db); }

void close_connection(sqlite3* db) { sqlite3_close_v2(db); }

Result<sqlite3*> open_connection(const std::string& path) {
    if (auto refused = unwritable(path)) return err(*refused);
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string text = db ? error_of(db) : sqlite3_errstr(rc);
        close_connection(db);
        return err(text);
    }
    sqlite3_busy_timeout(db, 5000);
    // A file that is no database fails these too; the first real statement reports it.
    const std::string settings = fmt::format(
        "PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = {}; "
        "PRAGMA journal_size_limit = {}",
        WAL_CHECKPOINT_PAGES, JOURNAL_SIZE_LIMIT);
    sqlite3_exec(db, settings.c_str(), nullptr, nullptr, nullptr);
    return db;
}

// Copies what the write-ahead log holds into the file and cuts the log to nothing; fails
// while the disk has no room for the copy or another connection still reads the log.
bool reset_log(sqlite3* db) {
    return sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
}

const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "INTEGER";
        case SQLITE_FLOAT: return "REAL";
        case SQLITE_TEXT: return "TEXT";
        case SQLITE_BLOB: return "BLOB";
        default: return "NULL";
    }
}

}  // namespace

struct PoolState {
    std::string path;
    PoolLimits limits;
    PrepareFile prepare;
    std::mutex mutex;
    std::condition_variable freed;
    std::vector<IdleConnection> idle;
    std::size_t open = 0;
    // The file in use (counted as Pool::file says), what it is on the disk (none until the
    // first connection to it is made) and whether it was prepared.
    std::uint64_t file = 0;
    std::optional<FileIdentity> identity;
    bool prepared = false;
    // A write failed for lack of room: the log waits to be cut back.
    std::atomic<bool> log_needs_reset = false;

    bool expired(const IdleConnection& c, SteadyClock::time_point now) const {
        return now - c.idle_since >= limits.idle_timeout || now - c.born >= limits.max_lifetime;
    }

    // Takes the connections that outlived their limits out of the idle list.
    std::vector<sqlite3*> take_expired(SteadyClock::time_point now) {
        std::vector<sqlite3*> gone;
        std::erase_if(idle, [&](const IdleConnection& c) {
            if (!expired(c, now)) return false;
            gone.push_back(c.db);
            return true;
        });
        open -= gone.size();
        return gone;
    }

    // When the file at the path is no longer the one in use, moves on to a new file: the idle
    // connections to the old one are taken out (those on loan retire when they come back),
    // and the next connection opens the path afresh.
    std::vector<sqlite3*> leave_a_replaced_file() {
        if (!identity || identity_at(path) == identity) return {};
        logging::warn(log_codes::LogCode::AppIoError,
                      fmt::format("Statistics database {} was removed or replaced while in use: it is opened afresh "
                                  "and what was stored in the old file is no longer counted",
                                  path));
        std::vector<sqlite3*> gone;
        for (const auto& c : idle) gone.push_back(c.db);
        idle.clear();
        open -= gone.size();
        ++file;
        identity.reset();
        prepared = false;
        return gone;
    }

    void give_back(sqlite3* db, SteadyClock::time_point born, std::uint64_t of_file) {
        // A lease that ended inside a transaction leaves it behind: roll it back, or retire
        // the connection when that fails.
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (log_needs_reset && reset_log(db)) log_needs_reset = false;
        auto now = SteadyClock::now();
        // A connection opened while the file was read-only stays so, and while it is open even
        // a new one cannot write: it goes, and the next use opens the file again.
        const bool read_only = sqlite3_db_readonly(db, "main") == 1;
        bool retire = !sqlite3_get_autocommit(db) || read_only || now - born >= limits.max_lifetime;
        {
            std::lock_guard lock(mutex);
            retire = retire || of_file != file;
            if (retire)
                --open;
            else
                idle.push_back({db, born, now, of_file});
        }
        freed.notify_one();
        if (retire) close_connection(db);
    }

    ~PoolState() {
        for (const auto& c : idle) close_connection(c.db);
    }
};

// --- Statement ---------------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), pool_(other.pool_), bind_error_(std::move(other.bind_error_)) {}

Statement::~Statement() { sqlite3_finalize(stmt_); }

namespace {
void note_bind(int rc, sqlite3_stmt* stmt, std::string& error) {
    if (rc != SQLITE_OK && error.empty()) error = sqlite3_errmsg(sqlite3_db_handle(stmt));
}
}  // namespace

Statement& Statement::bind_i64(int index, std::int64_t value) {
    note_bind(sqlite3_bind_int64(stmt_, index, value), stmt_, bind_error_);
    return *this;
}

Statement& Statement::bind_f64(int index, double value) {
    note_bind(sqlite3_bind_double(stmt_, index, value), stmt_, bind_error_);
    return *this;
}

Statement& Statement::bind_text(int index, std::string_view value) {
    note_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8), stmt_,
              bind_error_);
    return *this;
}

Statement& Statement::bind_blob(int index, const std::vector<std::uint8_t>& value) {
    // An empty key is still a BLOB, never NULL.
    static const std::uint8_t empty = 0;
    const void* data = value.empty() ? &empty : value.data();
    note_bind(sqlite3_bind_blob64(stmt_, index, data, value.size(), SQLITE_TRANSIENT), stmt_, bind_error_);
    return *this;
}

Statement& Statement::bind_null(int index) {
    note_bind(sqlite3_bind_null(stmt_, index), stmt_, bind_error_);
    return *this;
}

Statement& Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
    return value ? bind_text(index, *value) : bind_null(index);
}

Result<bool> Statement::step() {
    if (!bind_error_.empty()) return err(bind_error_);
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    if ((rc & 0xff) == SQLITE_FULL && pool_) pool_->log_needs_reset = true;
    return err(error_of(sqlite3_db_handle(stmt_)));
}

Result<void> Statement::run() {
    while (true) {
        auto row = step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return {};
    }
}

void Statement::reset() { sqlite3_reset(stmt_); }

Result<std::int64_t> Statement::read_i64(int column) const {
    int type = sqlite3_column_type(stmt_, column);
    if (type == SQLITE_NULL) return 0;
    if (type != SQLITE_INTEGER)
        return err(fmt::format("mismatched types; column {} is {}, expected INTEGER", column, type_name(type)));
    return sqlite3_column_int64(stmt_, column);
}

Result<std::int32_t> Statement::read_i32(int column) const {
    auto value = read_i64(column);
    if (!value) return std::unexpected(value.error());
    if (*value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max())
        return err(fmt::format("value {} of column {} is out of range for a 32-bit integer", *value, column));
    return static_cast<std::int32_t>(*value);
}

Result<double> Statement::read_f64(int column) const {
    int type = sqlite3_column_type(stmt_, column);
    if (type == SQLITE_NULL) return 0.0;
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER)
        return err(fmt::format("mismatched types; column {} is {}, expected REAL", column, type_name(type)));
    return sqlite3_column_double(stmt_, column);
}

Result<std::optional<std::string>> Statement::read_optional_text(int column) const {
    int type = sqlite3_column_type(stmt_, column);
    if (type == SQLITE_NULL) return std::nullopt;
    if (type != SQLITE_TEXT)
        return err(fmt::format("mismatched types; column {} is {}, expected TEXT", column, type_name(type)));
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

Result<std::string> Statement::read_text(int column) const {
    auto text = read_optional_text(column);
    if (!text) return std::unexpected(text.error());
    if (!*text) return err(fmt::format("unexpected NULL in column {}, expected TEXT", column));
    return std::move(**text);
}

Result<int> Statement::column(std::string_view name) const {
    int count = sqlite3_column_count(stmt_);
    for (int i = 0; i < count; ++i)
        if (name == sqlite3_column_name(stmt_, i)) return i;
    return err(fmt::format("no column found for name: {}", name));
}

// --- RowReader ---------------------------------------------------------------------------

int RowReader::at(std::string_view name) {
    auto column = stmt_.column(name);
    if (!column && error_.empty()) error_ = column.error();
    return column.value_or(-1);
}

RowReader& RowReader::i64(std::string_view name, std::int64_t& field) {
    int column = at(name);
    return column < 0 ? *this : i64(column, field);
}

RowReader& RowReader::i32(std::string_view name, std::int32_t& field) {
    int column = at(name);
    return column < 0 ? *this : i32(column, field);
}

RowReader& RowReader::f64(std::string_view name, double& field) {
    int column = at(name);
    return column < 0 ? *this : f64(column, field);
}

RowReader& RowReader::text(std::string_view name, std::string& field) {
    int column = at(name);
    return column < 0 ? *this : text(column, field);
}

Result<void> RowReader::result() const {
    if (!error_.empty()) return err(error_);
    return {};
}

// --- Connection --------------------------------------------------------------------------

Connection::Connection(std::shared_ptr<PoolState> pool, sqlite3* db, SteadyClock::time_point born, std::uint64_t file)
    : pool_(std::move(pool)), db_(db), born_(born), file_(file) {}

Connection::Connection(Connection&& other) noexcept
    : pool_(std::move(other.pool_)), db_(std::exchange(other.db_, nullptr)), born_(other.born_), file_(other.file_) {}

Connection::~Connection() {
    if (db_) pool_->give_back(db_, born_, file_);
}

bool Connection::file_moved() const {
    int moved = 0;
    return sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
        return err(error_of(db_));
    return Statement(stmt, pool_.get());
}

Result<void> Connection::execute(std::string_view sql) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    return stmt->run();
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

// --- WriteTransaction --------------------------------------------------------------------

Result<WriteTransaction> WriteTransaction::begin(Connection& connection) {
    auto begun = connection.execute("BEGIN IMMEDIATE");
    if (!begun) return std::unexpected(begun.error());
    return WriteTransaction(connection);
}

WriteTransaction::WriteTransaction(WriteTransaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

WriteTransaction::~WriteTransaction() {
    if (connection_) (void)connection_->execute("ROLLBACK");
}

Result<void> WriteTransaction::commit() {
    auto done = connection_->execute("COMMIT");
    if (done) connection_ = nullptr;
    return done;
}

// --- Pool --------------------------------------------------------------------------------

Result<Pool> Pool::open(const std::string& path, PrepareFile prepare, PoolLimits limits) {
    auto state = std::make_shared<PoolState>();
    state->path = path;
    state->limits = limits;
    state->prepare = std::move(prepare);
    auto first = state->limits.max_connections > 0 ? open_connection(path) : err("the pool allows no connection");
    if (!first) return std::unexpected(first.error());
    state->identity = identity_at(path);
    state->open = 1;
    if (state->prepare) {
        Connection connection(state, *first, SteadyClock::now(), state->file);
        if (auto ready = state->prepare(connection); !ready) return std::unexpected(ready.error());
    }
    if (!state->prepare) state->give_back(*first, SteadyClock::now(), state->file);
    state->prepared = true;
    return Pool(std::move(state));
}

Result<Connection> Pool::acquire() const {
    auto deadline = SteadyClock::now() + state_->limits.acquire_timeout;
    std::unique_lock lock(state_->mutex);
    std::optional<Connection> leased;
    while (!leased) {
        auto gone = state_->leave_a_replaced_file();
        auto expired = state_->take_expired(SteadyClock::now());
        gone.insert(gone.end(), expired.begin(), expired.end());
        if (!gone.empty()) {
            lock.unlock();
            for (auto* db : gone) close_connection(db);
            state_->freed.notify_all();
            lock.lock();
            continue;
        }
        if (!state_->idle.empty()) {
            auto c = state_->idle.back();
            state_->idle.pop_back();
            leased.emplace(state_, c.db, c.born, c.file);
            break;
        }
        if (state_->open < state_->limits.max_connections) {
            ++state_->open;
            const std::uint64_t file = state_->file;
            lock.unlock();
            auto db = open_connection(state_->path);
            lock.lock();
            if (!db) {
                --state_->open;
                lock.unlock();
                state_->freed.notify_one();
                return std::unexpected(db.error());
            }
            if (!state_->identity && file == state_->file) state_->identity = identity_at(state_->path);
            leased.emplace(state_, *db, SteadyClock::now(), file);
            break;
        }
        if (state_->freed.wait_until(lock, deadline) == std::cv_status::timeout && SteadyClock::now() >= deadline)
            return err("pool timed out while waiting for an open connection");
    }
    const bool prepared = state_->prepared;
    lock.unlock();
    if (!prepared && state_->prepare) {
        if (auto ready = state_->prepare(*leased); !ready) return std::unexpected(ready.error());
        std::lock_guard relock(state_->mutex);
        if (leased->file() == state_->file) state_->prepared = true;
    }
    if (state_->log_needs_reset && reset_log(leased->db_)) state_->log_needs_reset = false;
    return std::move(*leased);
}

Result<void> Pool::execute(std::string_view sql) const {
    auto connection = acquire();
    if (!connection) return std::unexpected(connection.error());
    return connection->execute(sql);
}

std::size_t Pool::open_connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->open;
}

std::uint64_t Pool::file() const {
    std::lock_guard lock(state_->mutex);
    return state_->file;
}

}  // namespace activity_db
