#include "statistics_db/pool.hpp"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "logging/log.hpp"

namespace statistics_db {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The write-ahead log is cut back to this size when it starts over, so that a disk that
// filled up needs only that little back; checkpoints every 1000 pages, SQLite's own default,
// keep it from growing without a sync of the file every few saves.
constexpr int JOURNAL_SIZE_LIMIT = 128 * 1024;
constexpr int CHECKPOINT_PAGES = 1000;
// After a write refused for lack of room, the log is copied into the file this often instead,
// so that it never holds the room that copy needs, until the disk has room for two logs of
// the usual size (the log and its pages' copy in the file; at SQLite's default page size).
constexpr int SHORT_OF_ROOM_CHECKPOINT_PAGES = 32;
constexpr std::uint64_t ROOM_FOR_USUAL_CHECKPOINTS = 2ull * CHECKPOINT_PAGES * 4096;
// Marks the files this system makes, beside the id of each file in its user version.
constexpr std::uint32_t APPLICATION_ID = 0x4F537476;

struct IdleConnection {
    sqlite3* db;
    SteadyClock::time_point born;
    SteadyClock::time_point idle_since;
    std::uint64_t epoch;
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

// What the first 100 bytes of a database file say of it; none while it is shorter.
struct Header {
    bool is_database = false;  // starts with SQLite's own text
    std::uint32_t change_counter = 0;
    std::uint32_t file_id = 0;  // the user version
    std::uint32_t application_id = 0;
};

std::uint32_t big_endian(const unsigned char* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

// The connection's own handle of the file, to read through: opening and closing another
// descriptor of it would drop every lock this process holds on the file (POSIX locks belong
// to the process), and another process would then take our connections for gone.
sqlite3_file* file_of(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return nullptr;
    return file;
}

std::optional<Header> header_at(sqlite3* db) {
    sqlite3_file* file = file_of(db);
    if (!file) return std::nullopt;
    unsigned char bytes[100];
    if (file->pMethods->xRead(file, bytes, sizeof bytes, 0) != SQLITE_OK) return std::nullopt;
    return Header{std::memcmp(bytes, "SQLite format 3", 16) == 0, big_endian(bytes + 24), big_endian(bytes + 60),
                  big_endian(bytes + 68)};
}

// How far the log has been copied into the file, as the log's index in shared memory says. A
// checkpoint, ours or another process's, moves it before it writes the first page into the
// file and again once done; a new log comes with new salts.
struct Backfill {
    std::uint32_t salt[2] = {};
    std::uint32_t attempted = 0, done = 0;
    bool operator==(const Backfill&) const = default;
};

// Read through the connection's own mapping of the shared memory. The index header is kept
// twice, written one copy after the other: a read counts once both copies agree.
std::optional<Backfill> backfill_of(sqlite3* db) {
    sqlite3_file* file = file_of(db);
    if (!file || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap) return std::nullopt;
    volatile void* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, 32 * 1024, 0, &region) != SQLITE_OK || !region) return std::nullopt;
    const auto* word = static_cast<const volatile std::uint32_t*>(region);
    constexpr int HEADER_WORDS = 12, SALT = 8, DONE = 24, ATTEMPTED = 32;
    for (int attempt = 0; attempt < 100; ++attempt) {
        bool same = true;
        for (int i = 0; i < HEADER_WORDS && same; ++i) same = word[i] == word[HEADER_WORDS + i];
        if (same) return Backfill{{word[SALT], word[SALT + 1]}, word[ATTEMPTED], word[DONE]};
    }
    return std::nullopt;
}

// The file's size and last write as its folder entry gives them, with where the copying of the
// log stood meanwhile (the same before and after), so that a checkpoint between the two reads
// is never taken for another writer.
struct Written {
    FileIdentity identity;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    Backfill backfill;
    bool same_file_content(const Written& other) const {
        return size == other.size && modified_ns == other.modified_ns;
    }
};

std::optional<Written> written_at(const std::string& path, sqlite3* db) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto before = backfill_of(db);
        struct stat st {};
        if (!before || ::stat(path.c_str(), &st) != 0) return std::nullopt;
        const auto after = backfill_of(db);
        if (after == before)
            return Written{{st.st_dev, st.st_ino},
                           st.st_size,
                           std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
                           *after};
    }
    return std::nullopt;
}

// Why this process may not write the database at `path`; none when it may. SQLite would open
// such a file read-only and make its journal files with the file's mode, and those would
// keep it read-only after the file is made writable again.
std::string folder_of(const std::string& path) {
    const std::filesystem::path file(path);
    return file.has_parent_path() ? file.parent_path().string() : ".";
}

std::optional<std::string> unwritable(const std::string& path) {
    const std::string folder = folder_of(path);
    for (const std::string& needed : {path, folder}) {
        if (needed == path && ::access(path.c_str(), F_OK) != 0) continue;  // made when missing
        if (::access(needed.c_str(), W_OK) != 0)
            return fmt::format("{} cannot be written: {}", needed, std::strerror(errno));
    }
    return std::nullopt;
}

// The room this process may still take on the disk that holds the file.
std::uint64_t room_left(const std::string& path) {
    struct statvfs st {};
    if (::statvfs(folder_of(path).c_str(), &st) != 0) return 0;
    return std::uint64_t{st.f_bavail} * st.f_frsize;
}

// The URI that opens the file for reading only; without a log beside it, as a file nobody
// changes, so that SQLite makes no journal files there.
std::string read_only_uri(const std::string& path) {
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (c == '?' || c == '#' || c == '%' || c < 0x20)
            uri += fmt::format("%{:02X}", c);
        else
            uri += static_cast<char>(c);
    }
    std::error_code ignored;
    const bool logged = std::filesystem::file_size(path + "-wal", ignored) > 0 && !ignored;
    return uri + (logged ? "?mode=ro" : "?mode=ro&immutable=1");
}

std::string error_of(sqlite3* db) { return sqlite3_errmsg(db); }

// `keep_log_out`: the file the connection's log belongs to is no longer the one at its path,
// so the log must not be copied into it.
void close_connection(sqlite3* db, bool keep_log_out = false) {
    if (keep_log_out) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(db);
}

Result<sqlite3*> open_connection(const std::string& path) {
    // A data folder removed meanwhile is made again, as at the start.
    std::error_code ignored;
    if (const auto folder = std::filesystem::path(path).parent_path();
        !folder.empty() && !std::filesystem::exists(path))
        std::filesystem::create_directories(folder, ignored);
    const auto refused = unwritable(path);
    if (refused && ::access(path.c_str(), R_OK) != 0) return err(*refused);
    sqlite3* db = nullptr;
    const std::string uri = refused ? read_only_uri(path) : path;
    const int flags = refused ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    int rc = sqlite3_open_v2(uri.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string text = db ? error_of(db) : sqlite3_errstr(rc);
        close_connection(db);
        return err(refused ? *refused : text);
    }
    sqlite3_busy_timeout(db, 5000);
    // A file that is no database fails these too; the first real statement reports it.
    const std::string settings = fmt::format(
        "PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; PRAGMA journal_size_limit = {}", JOURNAL_SIZE_LIMIT);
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

// What became of the file in use, seen from its path.
enum class Change { None, LogReplaced, FileMoved, FileOverwritten };

// The marks a file carries in its header: ours, and its own id.
struct Marks {
    std::uint32_t application_id = 0;
    std::uint32_t file_id = 0;
    bool operator==(const Marks&) const = default;
};

// A file the pool has used: it keeps its number when it comes back to the path.
struct KnownFile {
    std::uint64_t number;
    std::uint32_t file_id;  // 0 while it carries none
};

}  // namespace

struct PoolState {
    std::string path;
    PoolLimits limits;
    PrepareFile prepare;
    std::mutex mutex;
    std::condition_variable freed;
    std::vector<IdleConnection> idle;
    std::size_t open = 0;     // connections alive, those being closed among them
    std::size_t closing = 0;  // the last one closed takes the log with it: none opens meanwhile
    // A connection of an older epoch is closed when it comes back; while `retiring`, no new one
    // opens until all of those are closed, so that the file is never written through two logs.
    std::uint64_t epoch = 0;
    bool retiring = false;
    Change retired_for = Change::None;
    std::uint64_t file_epoch = 0;  // the first epoch of the file in use
    // The file in use: its number (see Pool::file), what it is on the disk (none until the first
    // connection to it is made), the marks its header must carry (`unmarked` as well until the
    // marks written into it reach the file), the highest change counter seen there, and its
    // log and shared-memory files as the connections hold them.
    std::uint64_t file = 0;
    std::optional<FileIdentity> identity;
    Marks marks;
    std::optional<Marks> unmarked;
    bool header_seen = false;
    std::uint32_t change_counter = 0;
    std::optional<FileIdentity> log, shared_memory;
    // The file as the pool saw it last, after its own writes and checkpoints too; and how many
    // times a file was taken at the path (see Pool::arrivals).
    std::optional<Written> written;
    std::uint64_t arrivals = 0;
    bool prepared = false;
    std::vector<KnownFile> known;
    std::uint64_t next_file = 0;
    // Connections of an epoch before this one hold the log of a file overwritten in place.
    std::uint64_t overwritten_before = 0;
    // A write failed for lack of room: the log waits to be cut back, and is copied into the
    // file often while `short_of_room`.
    std::atomic<bool> log_needs_reset = false;
    std::atomic<bool> short_of_room = false;

    std::string log_path() const { return path + "-wal"; }
    std::string shared_memory_path() const { return path + "-shm"; }

    bool expired(const IdleConnection& c, SteadyClock::time_point now) const {
        return now - c.idle_since >= limits.idle_timeout || now - c.born >= limits.max_lifetime;
    }

    // Takes the connections that outlived their limits out of the idle list, to be closed.
    std::vector<sqlite3*> take_expired(SteadyClock::time_point now) {
        std::vector<sqlite3*> gone;
        std::erase_if(idle, [&](const IdleConnection& c) {
            if (!expired(c, now)) return false;
            gone.push_back(c.db);
            return true;
        });
        closing += gone.size();
        return gone;
    }

    // Closes connections taken out of use (outside the lock), then counts them gone.
    void close_all(std::vector<sqlite3*> gone, bool keep_log_out, std::unique_lock<std::mutex>& lock) {
        if (gone.empty()) return;
        const bool last = open == gone.size();
        lock.unlock();
        // The last one copies the log into the file it belongs to: SQLite itself would not for
        // a file moved away from its path, and the log left behind would go with the path.
        if (last && !keep_log_out)
            sqlite3_wal_checkpoint_v2(gone.back(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        for (auto* db : gone) close_connection(db, keep_log_out);
        lock.lock();
        closing -= gone.size();
        open -= gone.size();
        // SQLite removed them with the last; while retiring, what is left at the path is seen to.
        if (open == 0 && !retiring) log.reset(), shared_memory.reset(), written.reset();
        freed.notify_all();
    }

    // Is the file at the path still the one in use, with its own log? Runs under the lock. Its
    // header is read through `through`, a connection to the file in use that nobody else uses
    // now; without one only what the path names is compared.
    Change check_file(sqlite3* through) {
        if (!identity) return Change::None;
        if (identity_at(path) != identity) return Change::FileMoved;
        if (through)
            if (const Change change = check_header(through); change != Change::None) return change;
        for (auto [recorded, at] : {std::pair{&log, log_path()}, std::pair{&shared_memory, shared_memory_path()}}) {
            const auto now = identity_at(at);
            if (*recorded && now != *recorded) return Change::LogReplaced;
            if (!*recorded) *recorded = now;
        }
        return Change::None;
    }

    Change check_header(sqlite3* through) {
        if (auto header = header_at(through)) {
            if (!header->is_database) return Change::FileOverwritten;
            const Marks seen{header->application_id, header->file_id};
            if (seen != marks && seen != unmarked) return Change::FileOverwritten;
            if (seen == marks) unmarked.reset();
            if (header->change_counter < change_counter) return Change::FileOverwritten;
            change_counter = header->change_counter;
            header_seen = true;
        } else if (header_seen) {
            return Change::FileOverwritten;  // cut short
        }
        return written_outside(through) ? Change::FileOverwritten : Change::None;
    }

    // Was the file written since the pool last looked, by no checkpoint (a backup copied back
    // over it)? Its log then holds pages written over others than those it holds now, and
    // would mix the two. Read through `through`, a connection to the file in use that may write
    // (one that may only read retires after its lease), once the shared memory is known.
    bool written_outside(sqlite3* through) {
        if (!shared_memory || sqlite3_db_readonly(through, "main") != 0) return false;
        const auto now = written_at(path, through);
        if (!now || now->identity != identity) return false;  // another file there: seen to apart
        // A checkpoint cut short (the disk full) leaves pages written past what it counts as
        // copied; the next one writes them again without moving the count: no telling then.
        const bool settled = now->backfill.attempted == now->backfill.done;
        const bool outside =
            written && settled && now->backfill == written->backfill && !now->same_file_content(*written);
        written = now;
        return outside;
    }

    // Retires every connection for a change found, if any.
    bool retire_for(Change change, std::unique_lock<std::mutex>& lock) {
        if (change == Change::None) return false;
        close_all(retire(change), change == Change::FileOverwritten, lock);
        return true;
    }

    // Stops using every connection open now: the idle ones are handed back to be closed, those
    // on loan are closed as they come back, and none opens until they all are.
    std::vector<sqlite3*> retire(Change change) {
        // One line for each change the pool acts on.
        const std::string text =
            change == Change::LogReplaced
                ? fmt::format(
                      "Statistics database {} was removed or replaced while in use, or {}: every connection "
                      "is closed before the file is opened again",
                      log_path(), shared_memory_path())
            : change == Change::FileOverwritten
                ? fmt::format(
                      "Statistics database {} was overwritten while in use: its log is dropped and the file "
                      "is taken as a new one, so what was stored in the old file is no longer counted",
                      path)
                : fmt::format(
                      "Statistics database {} was removed or replaced while in use: it is opened afresh and "
                      "what was stored in the old file is no longer counted",
                      path);
        logging::warn(log_codes::LogCode::AppIoError, text);
        ++epoch;
        retiring = true;
        retired_for = change;
        if (change != Change::LogReplaced) file_epoch = epoch;
        if (change == Change::FileOverwritten) overwritten_before = epoch;
        std::vector<sqlite3*> gone;
        for (const auto& c : idle) gone.push_back(c.db);
        idle.clear();
        closing += gone.size();
        return gone;
    }

    // Once every connection of the old epoch is closed: the log and shared memory left at the
    // path of a file no longer in use go, so that the next file does not read them as its own.
    void finish_retiring() {
        if (retired_for != Change::LogReplaced) {
            for (auto [recorded, at] : {std::pair{&log, log_path()}, std::pair{&shared_memory, shared_memory_path()}})
                if (*recorded && identity_at(at) == *recorded) ::unlink(at.c_str());
            identity.reset();
            prepared = false;
        }
        log.reset();
        shared_memory.reset();
        written.reset();
        retiring = false;
    }

    // The first connection to the file at the path is open: a file used before (moved back,
    // or a copy of one) keeps its number by the id in its header, any other is a new one. Not
    // by its inode: a file made afresh may get the one of the file removed before it.
    void take_file_at_path(sqlite3* db) {
        identity = identity_at(path);
        const auto header = header_at(db);
        const Marks seen = header ? Marks{header->application_id, header->file_id} : Marks{};
        auto known_file = std::find_if(known.begin(), known.end(), [&](const KnownFile& f) {
            return seen.application_id == APPLICATION_ID && seen.file_id != 0 && f.file_id == seen.file_id;
        });
        if (known_file != known.end()) {
            file = known_file->number;
        } else {
            file = next_file++;
            known.push_back({file, seen.file_id});
        }
        marks = seen;
        unmarked.reset();
        header_seen = header.has_value();
        change_counter = header ? header->change_counter : 0;
        written.reset();
        ++arrivals;
    }

    // Writes our mark and an id of its own into a file that has none, so that it is known again
    // when it comes back; a file that cannot be written stays unmarked.
    void mark(sqlite3* db) {
        if (marks.application_id == APPLICATION_ID && marks.file_id != 0) return;
        std::uint32_t id = 0;
        while (id == 0 || id > 0x7fffffffu) id = std::random_device{}();
        const std::string sql = fmt::format("PRAGMA application_id = {}; PRAGMA user_version = {}",
                                            static_cast<std::int32_t>(APPLICATION_ID), id);
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return;
        {
            std::lock_guard lock(mutex);
            unmarked = marks;
            marks = {APPLICATION_ID, id};
            for (auto& f : known)
                if (f.number == file) f.file_id = id;
        }
        // Into the file itself, where the header is read.
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }

    void give_back(sqlite3* db, SteadyClock::time_point born, std::uint64_t of_epoch, std::uint64_t of_file) {
        // A lease that ended inside a transaction leaves it behind: roll it back, or retire
        // the connection when that fails.
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (log_needs_reset && reset_log(db)) log_needs_reset = false;
        if (short_of_room && room_left(path) >= ROOM_FOR_USUAL_CHECKPOINTS) short_of_room = false;
        auto now = SteadyClock::now();
        // A connection opened while the file was read-only stays so, and while it is open even
        // a new one cannot write: it goes, and the next use opens the file again.
        const bool read_only = sqlite3_db_readonly(db, "main") == 1;
        bool retire_it = !sqlite3_get_autocommit(db) || read_only || now - born >= limits.max_lifetime;
        std::unique_lock lock(mutex);
        retire_it = retire_it || of_epoch != epoch;
        // Seen again after the lease, so that what its commit copied into the file is the last
        // the pool saw, and a backup copied back over it meanwhile is noticed.
        if (!retire_it && !retiring && written_outside(db)) {
            close_all(retire(Change::FileOverwritten), true, lock);
            retire_it = true;
        }
        if (!retire_it) {
            idle.push_back({db, born, now, of_epoch, of_file});
            lock.unlock();
            freed.notify_one();
            return;
        }
        ++closing;
        close_all({db}, of_epoch < overwritten_before, lock);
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
    if ((rc & 0xff) == SQLITE_FULL && pool_) pool_->log_needs_reset = true, pool_->short_of_room = true;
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

Connection::Connection(std::shared_ptr<PoolState> pool, sqlite3* db, SteadyClock::time_point born, std::uint64_t epoch,
                       std::uint64_t file)
    : pool_(std::move(pool)), db_(db), born_(born), epoch_(epoch), file_(file) {}

Connection::Connection(Connection&& other) noexcept
    : pool_(std::move(other.pool_)),
      db_(std::exchange(other.db_, nullptr)),
      born_(other.born_),
      epoch_(other.epoch_),
      file_(other.file_) {}

Connection::~Connection() {
    if (db_) pool_->give_back(db_, born_, epoch_, file_);
}

bool Connection::file_still_at_path() const {
    std::unique_lock lock(pool_->mutex);
    if (epoch_ == pool_->epoch && !pool_->retiring)
        if (const auto change = pool_->check_file(db_); change != Change::None) {
            const bool overwritten = change == Change::FileOverwritten;
            pool_->close_all(pool_->retire(change), overwritten, lock);
        }
    return epoch_ >= pool_->file_epoch;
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
    state->take_file_at_path(*first);
    state->open = 1;
    {
        Connection connection(state, *first, SteadyClock::now(), state->epoch, state->file);
        if (state->prepare) {
            if (auto ready = state->prepare(connection); !ready) return std::unexpected(ready.error());
            state->mark(*first);
        }
        std::lock_guard lock(state->mutex);
        (void)state->check_file(*first);  // notes the log and shared memory the file has now
    }
    state->prepared = true;
    return Pool(std::move(state));
}

Result<Connection> Pool::acquire() const {
    auto deadline = SteadyClock::now() + state_->limits.acquire_timeout;
    std::unique_lock lock(state_->mutex);
    std::optional<Connection> leased;
    while (!leased) {
        if (!state_->retiring)
            if (state_->retire_for(state_->check_file(nullptr), lock)) continue;
        if (state_->retiring && state_->open == 0) state_->finish_retiring();
        state_->close_all(state_->take_expired(SteadyClock::now()), false, lock);
        if (!state_->retiring && !state_->idle.empty()) {
            auto c = state_->idle.back();  // nobody uses it meanwhile: the header is read through it
            if (state_->retire_for(state_->check_header(c.db), lock)) continue;
            state_->idle.pop_back();
            leased.emplace(state_, c.db, c.born, c.epoch, c.file);
            break;
        }
        if (!state_->retiring && state_->closing == 0 && state_->open < state_->limits.max_connections) {
            ++state_->open;
            const std::uint64_t epoch = state_->epoch;
            lock.unlock();
            auto db = open_connection(state_->path);
            // SQLite opens the log by name at the first statement, making it afresh when it was
            // removed since the check above: that is seen below, before the connection is used.
            if (db) sqlite3_exec(*db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
            lock.lock();
            if (!db) {
                --state_->open;
                state_->freed.notify_all();
                return std::unexpected(db.error());
            }
            const auto born = SteadyClock::now();
            if (!state_->identity && epoch == state_->epoch) {
                state_->take_file_at_path(*db);
            } else if (epoch == state_->epoch && !state_->retiring) {
                // Closed first when it goes: it may hold another log than the one in use, which
                // the last connection closed must copy into the file.
                state_->idle.insert(state_->idle.begin(), {*db, born, born, epoch, state_->file});
                if (state_->retire_for(state_->check_file(*db), lock)) continue;
                state_->idle.erase(state_->idle.begin());
            }
            leased.emplace(state_, *db, born, epoch, state_->file);
            break;
        }
        if (state_->freed.wait_until(lock, deadline) == std::cv_status::timeout && SteadyClock::now() >= deadline)
            return err("pool timed out while waiting for an open connection");
    }
    const bool prepared = state_->prepared;
    lock.unlock();
    if (!prepared && state_->prepare) {
        if (auto ready = state_->prepare(*leased); !ready) return std::unexpected(ready.error());
        state_->mark(leased->db_);
        std::lock_guard relock(state_->mutex);
        if (leased->epoch_ == state_->epoch) state_->prepared = true;
    }
    if (state_->log_needs_reset && reset_log(leased->db_)) state_->log_needs_reset = false;
    sqlite3_wal_autocheckpoint(leased->db_, state_->short_of_room ? SHORT_OF_ROOM_CHECKPOINT_PAGES : CHECKPOINT_PAGES);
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

std::uint64_t Pool::arrivals() const {
    std::lock_guard lock(state_->mutex);
    return state_->arrivals;
}

}  // namespace statistics_db
