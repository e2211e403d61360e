#include "app_config/app_config.hpp"

#include <gtest/gtest.h>

TEST(SetOnceMillis, KeepsTheFirstValue) {
    app_config::SetOnceMillis cell;
    EXPECT_FALSE(cell.get().has_value());
    EXPECT_TRUE(cell.set(42));
    EXPECT_FALSE(cell.set(7));
    EXPECT_EQ(cell.get(), 42u);
}
