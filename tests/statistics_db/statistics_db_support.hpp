// A real "statistics.db" in a fresh folder, the process's zone pinned per test, and local
// times for the cases.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "statistics_db/pool.hpp"
#include "support/local_time.hpp"
#include "support/temp_dir.hpp"
#include "writing_rhythm/manager.hpp"

namespace statistics_db_test {

// Sets TZ for the test and puts the old value back afterwards.
class ZonePin {
public:
    explicit ZonePin(const char* zone);
    ~ZonePin();

private:
    std::string old_;
    bool had_old_ = false;
};

using test_support::local_ms;

struct StatisticsDb : ::testing::Test {
    test_support::TempDir dir{"ostrel-stats"};
    writing_rhythm::WritingRhythmManager manager;
    statistics_db::Pool pool() const;
    std::string path() const { return (dir / "statistics.db").string(); }
    void SetUp() override { ASSERT_TRUE(manager.init_db(path())); }
    // One integer of a query without parameters.
    std::int64_t scalar(const std::string& sql) const;
    // The first column, as text, of every row of a query without parameters.
    std::vector<std::string> rows(const std::string& sql) const;
};

// A fixed project id and its hyphenated-UUID key.
inline constexpr const char* PROJECT = "0f8fad5b-d9cb-469f-a165-70867728950e";

}  // namespace statistics_db_test
