/*
 * Lends SQLite connections to one file, up to a set number, and wraps statements, row reading and
 * write transactions around them. Pool::acquire reuses an idle connection, opens another or waits;
 * the Connection it returns hands its handle back through PoolState::give_back when destroyed.
 * Pool and leases share one PoolState, whose mutex guards the idle list and the count of open
 * connections. SQLite calls that may take long run outside that mutex. Statements and transactions
 * work on a leased connection, so they must end before the lease does.
 */
#include "activity_db/pool.hpp"

#include <sqlite3.h>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <utility>

#include <fmt/format.h>

namespace activity_db {

namespace {

using SteadyClock = std::chrono::steady_clock;

// born stays the same through every lease, while idle_since starts afresh at each return, so a
// busy connection still reaches its maximum lifetime.
struct IdleConnection {
    sqlite3* db;
    SteadyClock::time_point born;
    SteadyClock::time_point idle_since;
};

std::string error_of(sqlite3* db) { return sqlite3_errmsg(db); }

void close_connection(sqlite3* db) { sqlite3_close_v2(db); }

Result<sqlite3*> open_connection(const std::string& path) {
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // The message belongs to the handle, so it is copied before the handle is closed. A failed
        // open usually still yields a handle that has to be closed.
        std::string text = db ? error_of(db) : sqlite3_errstr(rc);
        close_connection(db);
        return err(text);
    }
    // Waits up to 5000 ms for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(db, 5000);
    // A file that is no database fails these too; the first real statement reports it.
    sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    return db;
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

// Held by shared_ptr from the pool and from each lease, so it outlives the Pool object while a
// connection is on loan; the destructor then finds the remaining connections in idle.
struct PoolState {
    std::string path;
    PoolLimits limits;
    std::mutex mutex;
    std::condition_variable freed;
    std::vector<IdleConnection> idle;
    // Counts connections that are idle, on loan or just being opened; it must not exceed
    // limits.max_connections.
    std::size_t open = 0;

    bool expired(const IdleConnection& c, SteadyClock::time_point now) const {
        return now - c.idle_since >= limits.idle_timeout || now - c.born >= limits.max_lifetime;
    }

    // Takes the connections that outlived their limits out of the idle list.
    std::vector<sqlite3*> take_expired(SteadyClock::time_point now) {
        // Call with the mutex held. The handles leave the count here, and the caller must close
        // them after unlocking.
        std::vector<sqlite3*> gone;
        std::erase_if(idle, [&](const IdleConnection& c) {
            if (!expired(c, now)) return false;
            gone.push_back(c.db);
            return true;
        });
        open -= gone.size();
        return gone;
    }

    void give_back(sqlite3* db, SteadyClock::time_point born) {
        // A lease that ended inside a transaction leaves it behind: roll it back, or retire
        // the connection when that fails.
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        auto now = SteadyClock::now();
        // A connection opened while the file was read-only stays so, and while it is open even
        // a new one cannot write: it goes, and the next use opens the file again.
        const bool read_only = sqlite3_db_readonly(db, "main") == 1;
        // Autocommit is asked again because the rollback above may have failed; a connection still
        // inside a transaction must not reach the next lease.
        bool retire = !sqlite3_get_autocommit(db) || read_only || now - born >= limits.max_lifetime;
        {
            std::lock_guard lock(mutex);
            if (retire)
                --open;
            else
                idle.push_back({db, born, now});
        }
        // One return frees one connection or one slot, enough for one waiter.
        freed.notify_one();
        if (retire) close_connection(db);
    }

    ~PoolState() {
        for (const auto& c : idle) close_connection(c.db);
    }
};

// --- Statement ---------------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), bind_error_(std::move(other.bind_error_)) {}

// A moved-from statement holds null, which sqlite3_finalize accepts as a no-op.
Statement::~Statement() { sqlite3_finalize(stmt_); }

namespace {
// Keeps only the first failure, so binds can be chained unchecked; step() reports it before
// running anything.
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
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the view need not outlive this call.
    note_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8), stmt_,
              bind_error_);
    return *this;
}

Statement& Statement::bind_blob(int index, const std::vector<std::uint8_t>& value) {
    // An empty key is still a BLOB, never NULL.
    static const std::uint8_t empty = 0;
    // An empty vector's data() may be null, and SQLite binds a null pointer as NULL whatever the
    // length.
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

// True means a row is ready to read, false that the statement has finished.
Result<bool> Statement::step() {
    if (!bind_error_.empty()) return err(bind_error_);
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return err(error_of(sqlite3_db_handle(stmt_)));
}

// Steps to the end and discards any rows, so it suits statements run for their effect.
Result<void> Statement::run() {
    while (true) {
        auto row = step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return {};
    }
}

// Bound values survive a reset, so a repeated run needs to bind only what changes. The return code
// would just repeat an error step() already gave.
void Statement::reset() { sqlite3_reset(stmt_); }

Result<std::int64_t> Statement::read_i64(int column) const {
    int type = sqlite3_column_type(stmt_, column);
    // NULL reads as 0 here; read_optional_i64 keeps the two apart.
    if (type == SQLITE_NULL) return 0;
    if (type != SQLITE_INTEGER)
        return err(fmt::format("mismatched types; column {} is {}, expected INTEGER", column, type_name(type)));
    return sqlite3_column_int64(stmt_, column);
}

Result<std::int32_t> Statement::read_i32(int column) const {
    auto value = read_i64(column);
    if (!value) return std::unexpected(value.error());
    // Refuses rather than truncates: 2147483648 is an error, 2147483647 passes.
    if (*value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max())
        return err(fmt::format("value {} of column {} is out of range for a 32-bit integer", *value, column));
    return static_cast<std::int32_t>(*value);
}

Result<double> Statement::read_f64(int column) const {
    int type = sqlite3_column_type(stmt_, column);
    if (type == SQLITE_NULL) return 0.0;
    // Whole numbers may be stored as INTEGER, so both numeric types are accepted; text is not
    // converted.
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER)
        return err(fmt::format("mismatched types; column {} is {}, expected REAL", column, type_name(type)));
    return sqlite3_column_double(stmt_, column);
}

Result<std::optional<std::int64_t>> Statement::read_optional_i64(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return read_i64(column);
}

Result<std::optional<std::string>> Statement::read_optional_text(int column) const {
    int type = sqlite3_column_type(stmt_, column);
    if (type == SQLITE_NULL) return std::nullopt;
    if (type != SQLITE_TEXT)
        return err(fmt::format("mismatched types; column {} is {}, expected TEXT", column, type_name(type)));
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // The byte count keeps text with embedded zero bytes whole. The copy is needed because
    // SQLite's pointer lasts only until the next step, reset or finalize.
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

Result<std::string> Statement::read_text(int column) const {
    auto text = read_optional_text(column);
    if (!text) return std::unexpected(text.error());
    // Unlike the numeric readers, a NULL here is an error and not an empty value.
    if (!*text) return err(fmt::format("unexpected NULL in column {}, expected TEXT", column));
    return std::move(**text);
}

// Compares names exactly, case included, and gives the first match when two columns share a name.
Result<int> Statement::column(std::string_view name) const {
    int count = sqlite3_column_count(stmt_);
    for (int i = 0; i < count; ++i)
        if (name == sqlite3_column_name(stmt_, i)) return i;
    return err(fmt::format("no column found for name: {}", name));
}

// --- RowReader ---------------------------------------------------------------------------

int RowReader::at(std::string_view name) {
    // An unknown name gives -1 and is remembered, unless an earlier error is already held; the
    // named readers then leave their field untouched.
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

// Ask this after the chain of reads and before using the fields, since the reads themselves do not
// report failure.
Result<void> RowReader::result() const {
    if (!error_.empty()) return err(error_);
    return {};
}

// --- Connection --------------------------------------------------------------------------

Connection::Connection(std::shared_ptr<PoolState> pool, sqlite3* db, SteadyClock::time_point born)
    : pool_(std::move(pool)), db_(db), born_(born) {}

// Emptying the source's handle leaves one owner, so the connection is given back once.
Connection::Connection(Connection&& other) noexcept
    : pool_(std::move(other.pool_)), db_(std::exchange(other.db_, nullptr)), born_(other.born_) {}

Connection::~Connection() {
    if (db_) pool_->give_back(db_, born_);
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // The length is passed because a view need not end in a zero byte. Only the first statement in
    // sql is compiled; the rest is ignored.
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
        return err(error_of(db_));
    return Statement(stmt);
}

Result<void> Connection::execute(std::string_view sql) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    return stmt->run();
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

// --- WriteTransaction --------------------------------------------------------------------

Result<WriteTransaction> WriteTransaction::begin(Connection& connection) {
    // IMMEDIATE takes the write lock at the start, so a competing writer is met here and not
    // halfway through the work.
    auto begun = connection.execute("BEGIN IMMEDIATE");
    if (!begun) return std::unexpected(begun.error());
    return WriteTransaction(connection);
}

WriteTransaction::WriteTransaction(WriteTransaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

// Leaving scope without a successful commit undoes the work.
WriteTransaction::~WriteTransaction() {
    if (connection_) (void)connection_->execute("ROLLBACK");
}

Result<void> WriteTransaction::commit() {
    auto done = connection_->execute("COMMIT");
    // A failed commit keeps the pointer, so the destructor still rolls back. After success it is
    // null, and commit must not be called again.
    if (done) connection_ = nullptr;
    return done;
}

// --- Pool --------------------------------------------------------------------------------

Result<Pool> Pool::open(const std::string& path, PoolLimits limits) {
    auto state = std::make_shared<PoolState>();
    state->path = path;
    state->limits = limits;
    // The first connection is opened right away, so a path that cannot be opened fails here and
    // not at the first use.
    auto first = state->limits.max_connections > 0 ? open_connection(path) : err("the pool allows no connection");
    if (!first) return std::unexpected(first.error());
    auto now = SteadyClock::now();
    state->idle.push_back({*first, now, now});
    state->open = 1;
    return Pool(std::move(state));
}

Result<Connection> Pool::acquire() const {
    // Fixed once, so repeated wake-ups do not lengthen the wait.
    auto deadline = SteadyClock::now() + state_->limits.acquire_timeout;
    std::unique_lock lock(state_->mutex);
    while (true) {
        auto gone = state_->take_expired(SteadyClock::now());
        if (!gone.empty()) {
            lock.unlock();
            for (auto* db : gone) close_connection(db);
            state_->freed.notify_all();
            lock.lock();
            // Other threads may have changed the idle list and the count while the lock was open,
            // so everything is looked at again.
            continue;
        }
        if (!state_->idle.empty()) {
            // Takes the one returned last; those not needed stay at the front and reach their idle
            // timeout.
            auto c = state_->idle.back();
            state_->idle.pop_back();
            // The temporary is emptied by the move into the result. Otherwise its destructor would
            // call give_back, which locks the mutex still held here.
            return Connection(state_, c.db, c.born);
        }
        if (state_->open < state_->limits.max_connections) {
            // The slot is taken before unlocking, so that threads opening at the same time cannot
            // pass the limit; a failed open returns it below.
            ++state_->open;
            lock.unlock();
            auto db = open_connection(state_->path);
            if (!db) {
                {
                    std::lock_guard relock(state_->mutex);
                    --state_->open;
                }
                state_->freed.notify_one();
                return std::unexpected(db.error());
            }
            return Connection(state_, *db, SteadyClock::now());
        }
        // A wake-up promises nothing, as another thread may have been quicker, so the loop checks
        // again until the deadline has passed.
        if (state_->freed.wait_until(lock, deadline) == std::cv_status::timeout && SteadyClock::now() >= deadline)
            return err("pool timed out while waiting for an open connection");
    }
}

// The lease ends with the call, so a transaction cannot span two calls: a lone "BEGIN" is rolled
// back on return.
Result<void> Pool::execute(std::string_view sql) const {
    auto connection = acquire();
    if (!connection) return std::unexpected(connection.error());
    return connection->execute(sql);
}

std::size_t Pool::open_connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->open;
}

}  // namespace activity_db
