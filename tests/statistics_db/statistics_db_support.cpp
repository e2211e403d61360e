/*
 * Switches the process's time zone for the span of a test and runs small queries against the open
 * database. Both query helpers take a connection from the manager's pool for the length of the
 * call and throw when preparing or stepping fails, which fails the calling test. The pool exists
 * once SetUp has opened the file.
 */
#include "statistics_db_support.hpp"

#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace statistics_db_test {

ZonePin::ZonePin(const char* zone) {
    if (const char* old = std::getenv("TZ")) {
        // The text getenv points to may change with the setenv below, so the old zone is copied
        // first.
        old_ = old;
        had_old_ = true;
    }
    setenv("TZ", zone, 1);
    tzset();
}

ZonePin::~ZonePin() {
    if (had_old_)
        setenv("TZ", old_.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

statistics_db::Pool StatisticsDb::pool() const {
    auto pool = manager.db_pool();
    if (!pool) throw std::runtime_error("the database is not open");
    return *pool;
}

std::int64_t StatisticsDb::scalar(const std::string& sql) const {
    auto connection = pool().acquire();
    auto stmt = connection->prepare(sql);
    if (!stmt) throw std::runtime_error(stmt.error());
    auto row = stmt->step();
    if (!row || !*row) throw std::runtime_error("no row: " + sql);
    return *stmt->read_i64(0);
}

std::vector<std::string> StatisticsDb::rows(const std::string& sql) const {
    auto connection = pool().acquire();
    auto stmt = connection->prepare(sql);
    if (!stmt) throw std::runtime_error(stmt.error());
    std::vector<std::string> out;
    while (true) {
        auto row = stmt->step();
        if (!row) throw std::runtime_error(row.error());
        if (!*row) return out;
        auto line = stmt->read_text(0);
        if (!line) throw std::runtime_error(line.error());
        out.push_back(*line);
    }
}

}  // namespace statistics_db_test
