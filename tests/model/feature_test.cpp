/*
 * Checks that features and their names convert both ways, and pins the declared order, the exact
 * spelling and the error for an unknown name.
 */
#include <gtest/gtest.h>

#include "model/feature.hpp"

namespace {

using namespace model;

TEST(Feature, NamesInDeclaredOrderRoundTrip) {
    EXPECT_EQ(all_features().size(), 25u);
    EXPECT_EQ(feature_name(Feature::BackgroundColor), "BackgroundColor");
    // Values count from 0, so the last of 25 features is 24.
    EXPECT_EQ(static_cast<int>(Feature::Box), 24);
    for (auto feature : all_features()) EXPECT_EQ(feature_from_name(feature_name(feature)), feature);
    // Lookup is exact: neither lower case nor a trailing space is forgiven.
    EXPECT_FALSE(feature_from_name("ruby"));
    EXPECT_FALSE(feature_from_name("Ruby "));
}

TEST(Feature, UnknownNameListsEveryFeature) {
    auto read = parse_feature("Strike");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(),
              "unknown variant `Strike`, expected one of `Body`, `Heading`, `Bold`, `Italic`, "
              "`Underline`, `Ruby`, `Color`, `BackgroundColor`, `Image`, `Video`, `Vertical`, `Note`, "
              "`Indentation`, `Gaiji`, `Kaeriten`, `Alignment`, `Warichu`, `PageBreak`, `Rule`, "
              "`Emphasis`, `SideLine`, `FontSize`, `FontFamily`, `Table`, `Box`");
}

}  // namespace
