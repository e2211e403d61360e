/*
 * Checks the wording produced for each kind of JSON value and the shortest decimal text for
 * doubles, including where that text switches to an exponent.
 */
#include <gtest/gtest.h>

#include "importer/core/json_unexpected.hpp"

namespace {

using importer::core::describe_unexpected;
using importer::core::shortest_float_text;
using Json = nlohmann::ordered_json;

TEST(DescribeUnexpected, EveryValueKind) {
  EXPECT_EQ(describe_unexpected(Json::parse("null")), "null");
  EXPECT_EQ(describe_unexpected(Json::parse("false")), "boolean `false`");
  // A detour through double would round this largest unsigned 64-bit value, so it must print digit
  // for digit.
  EXPECT_EQ(describe_unexpected(Json::parse("18446744073709551615")), "integer `18446744073709551615`");
  EXPECT_EQ(describe_unexpected(Json::parse("-9223372036854775808")), "integer `-9223372036854775808`");
  EXPECT_EQ(describe_unexpected(Json(5)), "integer `5`");
  EXPECT_EQ(describe_unexpected(Json::parse(R"("a\"b\\c")")), R"(string "a\"b\\c")");
  EXPECT_EQ(describe_unexpected(Json::parse("[1]")), "sequence");
  EXPECT_EQ(describe_unexpected(Json::parse("{}")), "map");
  EXPECT_EQ(describe_unexpected(Json::parse("2.0")), "floating point `2.0`");
}

TEST(ShortestFloatText, MatchesTheTypedReadingForm) {
  // Plain digits run up to 1e15 and down to 0.00001, while 1e16 and 0.000001 switch to an
  // exponent. Whole numbers in plain form keep a trailing .0, so 2.0 does not read as an integer.
  const std::pair<double, const char*> cases[] = {
      {2.0, "2.0"},       {0.5, "0.5"},       {1e20, "1e20"},     {1e16, "1e16"},
      {1e15, "1000000000000000.0"},           {123.456, "123.456"}, {0.0001, "0.0001"},
      {0.00001, "0.00001"}, {0.000001, "1e-6"},  {1.5e-7, "1.5e-7"}, {-2.5, "-2.5"},     {0.0, "0.0"},
      {18446744073709551616.0, "1.8446744073709552e19"},
  };
  for (auto [value, text] : cases) EXPECT_EQ(shortest_float_text(value), text) << text;
}

}  // namespace
