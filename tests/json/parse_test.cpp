/*
 * Pins down json::parse by exact results: the message and position for broken texts, the kind and
 * written form of numbers, the decoding of escapes, and the nesting limit. One test reads through
 * json::from_text instead, to show that it resolves a repeated key where json::parse refuses it.
 * Since messages are compared whole, a change in wording or in how columns are counted breaks
 * these tables.
 */
#include "json/parse.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json/read.hpp"
#include "json/value.hpp"
#include "json/write.hpp"

namespace {

struct SyntaxCase {
    std::string text;
    std::string error;
};

class ParseErrors : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(ParseErrors, ReportsTheReaderTextWithItsPosition) {
    auto v = json::parse(GetParam().text);
    // The value is written out only if the assertion fails, which is exactly when v holds one.
    ASSERT_FALSE(v.has_value()) << json::to_compact(*v);
    EXPECT_EQ(v.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, ParseErrors,
    ::testing::Values(
        SyntaxCase{"", "EOF while parsing a value at line 1 column 0"},
        SyntaxCase{"   ", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"[", "EOF while parsing a list at line 1 column 1"},
        SyntaxCase{"{", "EOF while parsing an object at line 1 column 1"},
        SyntaxCase{"[1,", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        SyntaxCase{"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        SyntaxCase{"[1,]", "trailing comma at line 1 column 4"},
        SyntaxCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        SyntaxCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        SyntaxCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        SyntaxCase{"{1:2}", "key must be a string at line 1 column 2"},
        SyntaxCase{"{,}", "key must be a string at line 1 column 2"},
        SyntaxCase{"[,1]", "expected value at line 1 column 2"},
        SyntaxCase{"1 2", "trailing characters at line 1 column 3"},
        SyntaxCase{"{} x", "trailing characters at line 1 column 4"},
        SyntaxCase{"x", "expected value at line 1 column 1"},
        SyntaxCase{"\n\n  x", "expected value at line 3 column 3"},
        SyntaxCase{"[1,\n", "EOF while parsing a value at line 2 column 0"},
        SyntaxCase{"tru", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"trux", "expected ident at line 1 column 4"},
        SyntaxCase{"nul", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"01", "invalid number at line 1 column 2"},
        SyntaxCase{"1.", "EOF while parsing a value at line 1 column 2"},
        SyntaxCase{"1.x", "invalid number at line 1 column 3"},
        SyntaxCase{"-", "EOF while parsing a value at line 1 column 1"},
        SyntaxCase{"-x", "invalid number at line 1 column 2"},
        SyntaxCase{"1e", "EOF while parsing a value at line 1 column 2"},
        SyntaxCase{"1e+x", "invalid number at line 1 column 4"},
        SyntaxCase{"1e400", "number out of range at line 1 column 5"},
        SyntaxCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
        SyntaxCase{"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        SyntaxCase{"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        SyntaxCase{"\"\\x\"", "invalid escape at line 1 column 3"},
        SyntaxCase{"\"\\uzzzz\"", "invalid escape at line 1 column 7"},
        SyntaxCase{"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        SyntaxCase{"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        SyntaxCase{"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        SyntaxCase{"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        SyntaxCase{"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        SyntaxCase{std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
        SyntaxCase{"{\"a\":" + std::string(127, '['), "recursion limit exceeded at line 1 column 132"}));

TEST(Parse, NestingBelowTheLimitReads) {
    // 127 levels are the deepest nesting that reads; the table above shows the 128th refused.
    std::string text = std::string(127, '[') + std::string(127, ']');
    auto v = json::parse(text);
    ASSERT_TRUE(v.has_value()) << v.error();
}

// A repeated key fails where it stands, at any depth and in objects large enough to be indexed.
TEST(Parse, RefusesARepeatedKey) {
    std::string large = "{";
    // Forty members k0 to k39 come before the repeated k3, so the repeat is met in an object that
    // is already large.
    for (int i = 0; i < 40; ++i) large += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    large += "\"k3\":\"again\"}";
    // The column is that of the byte just before the colon. In the first case the second "z" fills
    // columns 14 to 16, giving 16; in the second case two spaces follow the key, so 10 becomes 12.
    // In the large text the colon and what follows it take nine bytes, less one for the byte
    // before the colon, hence size() - 9 for the closing quote of k3.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"z":1,"a":2,"z":3})", "duplicate field `z` at line 1 column 16"},
        {R"({"z":1,"z"  :1})", "duplicate field `z` at line 1 column 12"},
        {R"([{"m":{"y":1,"y":{}}}])", "duplicate field `y` at line 1 column 16"},
        {"{\"a\":1,\n \"a\":2}", "duplicate field `a` at line 2 column 4"},
        {large, "duplicate field `k3` at line 1 column " + std::to_string(large.size() - 9)},
    };
    for (const auto& [text, error] : cases) {
        auto v = json::parse(text);
        ASSERT_FALSE(v.has_value()) << text;
        EXPECT_EQ(v.error(), error) << text;
    }
}

// Reading a plain value as a typed reader does keeps the first place and the later value.
TEST(Parse, TheTypedValueReaderTakesTheLaterOfARepeatedKey) {
    auto small = json::from_text<json::Value>(R"({"z":1,"a":2,"z":3,"m":{"y":1,"b":2}})");
    ASSERT_TRUE(small.has_value()) << small.error();
    EXPECT_EQ(json::to_compact(*small), R"({"z":3,"a":2,"m":{"y":1,"b":2}})");

    std::string text = "{";
    for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // The repeats change both the value and its kind, from integer to string and to boolean. The
    // size must stay 40, and k0 must still come first, so an overwritten member is neither added
    // again nor moved.
    text += "\"k3\":\"again\",\"k39\":true}";
    auto v = json::from_text<json::Value>(text);
    ASSERT_TRUE(v.has_value()) << v.error();
    ASSERT_EQ(v->size(), 40u);
    EXPECT_EQ((*v)["k3"], "again");
    EXPECT_EQ((*v)["k39"], true);
    EXPECT_EQ(v->begin().key(), "k0");
}

// The kind is checked beside the written form, since a float may have an integral value, as 1e2
// does, which is written 100.0.
struct NumberCase {
    std::string text;
    json::Value::value_t kind;
    std::string written;
};

class ParseNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ParseNumbers, KeepsIntegersAndFloatsApart) {
    auto v = json::parse(GetParam().text);
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ(v->type(), GetParam().kind);
    EXPECT_EQ(json::to_compact(*v), GetParam().written);
}

using VT = json::Value::value_t;
// Integers are unsigned from 0 to 18446744073709551615 and signed down to -9223372036854775808;
// one step beyond either end turns the number into a float and loses digits. -0 becomes a float
// because an integer could not keep its sign. Too small a number is no error: 1e-400 gives 0.0,
// while 1e400 is refused in the syntax table. A zero significand gives zero whatever the exponent.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ParseNumbers,
    ::testing::Values(NumberCase{"0", VT::number_unsigned, "0"}, NumberCase{"5", VT::number_unsigned, "5"},
                      NumberCase{"-5", VT::number_integer, "-5"}, NumberCase{"1.0", VT::number_float, "1.0"},
                      NumberCase{"2.50", VT::number_float, "2.5"}, NumberCase{"1e2", VT::number_float, "100.0"},
                      NumberCase{"1E-2", VT::number_float, "0.01"}, NumberCase{"-0", VT::number_float, "-0.0"},
                      NumberCase{"-0.0", VT::number_float, "-0.0"},
                      NumberCase{"18446744073709551615", VT::number_unsigned, "18446744073709551615"},
                      NumberCase{"18446744073709551616", VT::number_float, "1.8446744073709552e19"},
                      NumberCase{"-9223372036854775808", VT::number_integer, "-9223372036854775808"},
                      NumberCase{"-9223372036854775809", VT::number_float, "-9.223372036854776e18"},
                      NumberCase{"1e20", VT::number_float, "1e20"}, NumberCase{"1e-400", VT::number_float, "0.0"},
                      NumberCase{"0.1", VT::number_float, "0.1"}, NumberCase{"0e999999999999", VT::number_float, "0.0"},
                      NumberCase{"-1e-999999999999", VT::number_float, "-0.0"}));

// The text is 14 bytes long, but column 12 is the tenth digit of the exponent, so the reader gives
// up before the number ends. 1e400 is reported at its last byte instead.
TEST(Parse, HugeExponentWithNonZeroSignificandIsOutOfRange) {
    auto v = json::parse("1e999999999999");
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), "number out of range at line 1 column 12");
}

// The two halves d83d and de00 join into one code point: 0x10000 + 0x3d * 0x400 + 0x200 = 0x1F600,
// which is the four bytes F0 9F 98 80 in UTF-8. The escape 00e9 becomes the two bytes C3 A9, and
// an escaped slash is a plain slash.
TEST(Parse, DecodesEscapesAndSurrogatePairs) {
    auto v = json::parse(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ(v->get<std::string>(), "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
}

}  // namespace
