#include "statistics_db/local_time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "statistics_db_support.hpp"

namespace {

using statistics_db::in_datable_years;
using statistics_db_test::ZonePin;

struct Edge {
    std::int64_t ms;
    bool datable;
};

// The edges of the years 0000-9999 move with the zone; seconds are the truncated quotient,
// as the statements divide them.
TEST(DatableYears, FollowTheLocalCalendar) {
    struct Zone {
        const char* name;
        std::vector<Edge> edges;
    };
    const Zone zones[] = {
        {"UTC",
         {{-62167219201000, false},
          {-62167219200999, true},  // truncates to 0000-01-01 00:00:00
          {253402300799999, true},
          {253402300800000, false}}},
        {"Asia/Tokyo", {{253402268399999, true}, {253402268400000, false}}},
        // West of UTC the local year is still 9999 from UTC 10000-01-01 on, which SQLite cannot date.
        {"America/New_York", {{253402300799999, true}, {253402300800000, false}, {253402318800000, false}}},
    };
    for (const auto& zone : zones) {
        ZonePin pin(zone.name);
        for (const auto& edge : zone.edges)
            EXPECT_EQ(in_datable_years(edge.ms), edge.datable) << zone.name << " " << edge.ms;
        EXPECT_FALSE(in_datable_years(std::numeric_limits<std::int64_t>::max())) << zone.name;
        EXPECT_FALSE(in_datable_years(std::numeric_limits<std::int64_t>::min())) << zone.name;
        EXPECT_TRUE(in_datable_years(0)) << zone.name;
    }
}

}  // namespace
