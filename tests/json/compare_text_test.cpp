/*
 * Checks json::member_equals, which answers whether one top-level member of a JSON text equals an
 * already parsed value. A table runs through equal, differing and malformed texts, and a separate
 * test covers extreme nesting. A text that cannot be read gives false, with no error to tell it
 * from a real difference.
 */
#include "json/compare_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json/parse.hpp"
#include "json/value.hpp"
#include "json/write.hpp"

namespace {

struct CompareCase {
    const char* name;
    std::string text;      // the stored file
    std::string expected;  // the value its "content" is compared with
    bool equal;
};

class MemberEquals : public ::testing::TestWithParam<CompareCase> {};

// The answer must be json::equal's on the text's value, read without building it.
TEST_P(MemberEquals, AnswersAsJsonEqualOnTheParsedText) {
    const auto& c = GetParam();
    // Just the expected side is parsed here. The stored text goes to member_equals as it is, so
    // repeated keys and broken syntax reach it.
    const auto expected = json::parse(c.expected);
    ASSERT_TRUE(expected) << expected.error();
    EXPECT_EQ(json::member_equals(c.text, "content", *expected), c.equal) << c.text;
}

// Member order, white space and the spelling of escapes do not count, but the kind of a number
// does: -0 reads as a float, so it equals 0.0 and differs from the integer 0. The texts broken
// after the member hold an equal "content" and still give false, so the reader has to go on to the
// end of the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemberEquals,
    ::testing::Values(
        CompareCase{"same", R"({"id":"n","content":{"type":"root","data":[1,"a",null,true]}})",
                    R"({"type":"root","data":[1,"a",null,true]})", true},
        CompareCase{"members in another order, other white space",
                    "{\n  \"content\" : {\"data\": {\"b\": 2, \"a\": 1}, \"type\": \"root\"},\n  \"id\": \"n\"\n}\n",
                    R"({"type":"root","data":{"a":1,"b":2}})", true},
        CompareCase{"escapes read as the characters", R"({"content":"\u672c\n\"\\"})", R"("本\n\"\\")", true},
        CompareCase{"other members are not compared", R"({"id":"x","format_version":2,"content":[]})", "[]", true},
        CompareCase{"an integer is not a float", R"({"content":{"a":1}})", R"({"a":1.0})", false},
        CompareCase{"minus zero is a float", R"({"content":-0})", "0.0", true},
        CompareCase{"minus zero is no integer", R"({"content":-0})", "0", false},
        CompareCase{"negative integers", R"({"content":[-5, 18446744073709551615]})", "[-5, 18446744073709551615]",
                    true},
        CompareCase{"another string", R"({"content":{"a":"本文"}})", R"({"a":"本"})", false},
        CompareCase{"a member more", R"({"content":{"a":1,"b":2}})", R"({"a":1})", false},
        CompareCase{"a member less", R"({"content":{"a":1}})", R"({"a":1,"b":2})", false},
        CompareCase{"a longer array", R"({"content":[1,2,3]})", "[1,2]", false},
        CompareCase{"a shorter array", R"({"content":[1]})", "[1,2]", false},
        CompareCase{"another kind", R"({"content":{"a":[]}})", R"({"a":{}})", false},
        CompareCase{"a key repeated in the content", R"({"content":{"a":1,"a":1}})", R"({"a":1})", false},
        CompareCase{"the member repeated", R"({"content":1,"content":1})", "1", false},
        CompareCase{"no such member", R"({"id":"n"})", "null", false},
        CompareCase{"not an object", R"([{"content":1}])", "1", false},
        CompareCase{"trailing characters", R"({"content":1} x)", "1", false},
        CompareCase{"broken after the member", R"({"content":1,"id":)", "1", false},
        CompareCase{"invalid UTF-8 in a string", "{\"content\":\"\xff\"}", R"("\ufffd")", false}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "no such
        // member" becomes no_such_member. Names must stay distinct after this step. The cast is
        // needed because isalnum is undefined for negative char values.
        std::string name;
        for (char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// Nesting is limited as in every reading, so a hostile stored file cannot exhaust the stack.
TEST(MemberEqualsDepth, ATooDeepTextIsNotEqual) {
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // The compared value is an array too, so the kinds agree at the outermost level.
    EXPECT_FALSE(json::member_equals(R"({"content":)" + deep + "}", "content", json::Value::array()));
}

}  // namespace
