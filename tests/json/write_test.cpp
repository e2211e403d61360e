/*
 * Checks the JSON text written for values, strings and single tokens against exact bytes, and the
 * equality of values beside it. Tables of cases feed the parameterized tests for floats, string
 * escapes and equality, while the other tests build or parse a value, write it and compare. Where
 * the inputs are generated, a second route gives the expectation: the UTF-8 decoder for broken
 * bytes, append_pretty for the token writer, and the parser for random doubles. A failure there
 * can therefore come from either side of the comparison.
 */
#include "json/write.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "json/parse.hpp"
#include "json/value.hpp"
#include "text/utf8.hpp"

namespace {

struct FloatCase {
    double value;
    std::string text;
};

class FloatForm : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatForm, ShortestRoundTripAndNeverAnInteger) {
    EXPECT_EQ(json::format_f64(GetParam().value), GetParam().text);
    // The same text must come out when the double is held in a Value, so the wrapping may not turn
    // 2.0 into the integer 2.
    EXPECT_EQ(json::to_compact(json::Value(GetParam().value)), GetParam().text);
}

// Plain digits reach up to 1e15, written in full with ".0", and 1e16 switches to an exponent; at
// the small end 0.00001 is still plain and 1e-7 is not. The exponent has no plus sign and no
// padding. 0.1 needs one digit, but 0.30000000000000004 needs all seventeen to stay distinct from
// 0.3. NaN and infinity have no JSON number and become null.
INSTANTIATE_TEST_SUITE_P(
    Floats, FloatForm,
    ::testing::Values(FloatCase{0.0, "0.0"}, FloatCase{-0.0, "-0.0"}, FloatCase{1.0, "1.0"}, FloatCase{2.0, "2.0"},
                      FloatCase{-3.0, "-3.0"}, FloatCase{1.5, "1.5"}, FloatCase{0.5, "0.5"}, FloatCase{0.1, "0.1"},
                      FloatCase{256.0, "256.0"}, FloatCase{1e15, "1000000000000000.0"}, FloatCase{1e16, "1e16"},
                      FloatCase{1e20, "1e20"}, FloatCase{1.5e20, "1.5e20"}, FloatCase{1.5e-7, "1.5e-7"},
                      FloatCase{1e-7, "1e-7"}, FloatCase{0.0001, "0.0001"}, FloatCase{0.00001, "0.00001"},
                      FloatCase{123456.789, "123456.789"}, FloatCase{1.7976931348623157e308, "1.7976931348623157e308"},
                      FloatCase{5e-324, "5e-324"}, FloatCase{0.30000000000000004, "0.30000000000000004"},
                      FloatCase{std::numeric_limits<double>::quiet_NaN(), "null"},
                      FloatCase{std::numeric_limits<double>::infinity(), "null"}));

// Empty containers stay on one line as members and at the top, while each level of a filled one
// adds two spaces.
TEST(Write, PrettyFormBytes) {
    auto v = json::parse(R"({"a":[],"b":{},"c":[1,2.0,"x",{"d":null}],"e":true,"f":-1})");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(json::to_pretty(*v),
              "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    2.0,\n    \"x\",\n    {\n      \"d\": null\n    "
              "}\n  ],\n"
              "  \"e\": true,\n  \"f\": -1\n}");
    // The source has no whitespace, so the compact form must give it back exactly, with key order
    // and the difference between 1 and 2.0 kept.
    EXPECT_EQ(json::to_compact(*v), R"({"a":[],"b":{},"c":[1,2.0,"x",{"d":null}],"e":true,"f":-1})");
    EXPECT_EQ(json::to_pretty(json::Value::array()), "[]");
    EXPECT_EQ(json::to_pretty(json::Value("x")), "\"x\"");
}

// One line for each brace and one for each of the six keys make eight. The keys are not in
// alphabetical order, so the match also proves that members are written in the order they were
// added.
TEST(Write, RecordFileHasEightLinesAndNoFinalLineFeed) {
    json::Value v = json::Value::object();
    for (const char* key : {"id", "software", "version", "name", "created_at", "updated_at"}) v[key] = "";
    std::string text = json::to_pretty(v);
    EXPECT_EQ(
        text,
        "{\n  \"id\": \"\",\n  \"software\": \"\",\n  \"version\": \"\",\n  \"name\": \"\",\n  \"created_at\": \"\",\n"
        "  \"updated_at\": \"\"\n}");
}

// The written form includes the surrounding quotes.
struct EscapeCase {
    std::string raw;
    std::string written;
};

class StringEscapes : public ::testing::TestWithParam<EscapeCase> {};

// A lone string has nothing to indent, so both forms must agree.
TEST_P(StringEscapes, WritesTheJsonForm) {
    EXPECT_EQ(json::to_compact(json::Value(GetParam().raw)), GetParam().written);
    EXPECT_EQ(json::to_pretty(json::Value(GetParam().raw)), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Strings, StringEscapes,
                         ::testing::Values(EscapeCase{"a\"b\\c/", R"("a\"b\\c/")"},
                                           EscapeCase{"\b\f\n\r\t", R"("\b\f\n\r\t")"},
                                           EscapeCase{std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
                                           EscapeCase{"\x7f", "\"\x7f\""}, EscapeCase{"長編第一稿", "\"長編第一稿\""},
                                           EscapeCase{"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
                                           EscapeCase{"a\xff"
                                                      "b",
                                                      "\"a\xEF\xBF\xBD"
                                                      "b\""},
                                           EscapeCase{"\xE3\x81", "\"\xEF\xBF\xBD\""},
                                           EscapeCase{"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}));

// The text the shared decoder reads: each valid sequence kept, each invalid prefix one U+FFFD.
std::string as_decoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        auto q = text::utf8::decode(s, i);
        if (q.valid)
            out.append(s.substr(i, q.length));
        else
            out += "\xEF\xBF\xBD";
        // An invalid prefix is skipped as a whole, so its length decides how many replacements
        // appear. The loop relies on the decoder reporting at least one byte, or it would not end.
        i += q.length;
    }
    return out;
}

TEST(Write, EveryShortByteSequenceIsKeptOrReplacedAsTheDecoderReadsIt) {
    // The edges of the second byte's ranges (E0, ED, F0, F4 narrow them) and of the continuation
    // bytes; an absent byte ends the sequence early.
    const std::string edges[] = {"", "A", "\x7F", "\x80", "\x8F", "\x90", "\x9F", "\xA0", "\xBF", "\xC0", "\xFF"};
    // The leads include bytes that can never start a sequence, such as 80 to C1 and F5 to FF. An
    // int counter can pass 0xFF and end the loop, where an unsigned char would wrap to zero. With
    // eleven choices in three places, 128 leads give 170,368 strings.
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (const auto& second : edges) {
            for (const auto& third : edges) {
                for (const auto& fourth : edges) {
                    // The x and y show that neighbours survive. The y also cuts off a sequence
                    // that still lacks bytes, so it must be kept and not swallowed by the
                    // replacement.
                    const std::string s = "x" + std::string(1, static_cast<char>(lead)) + second + third + fourth + "y";
                    std::string out;
                    json::append_string(out, s);
                    // None of the bytes used is a quote, a backslash or a control character below
                    // 20, so the decoded text between two quotes is the full expectation.
                    ASSERT_EQ(out, "\"" + as_decoded(s) + "\"") << ::testing::PrintToString(s);
                }
            }
        }
    }
}

TEST(Write, InvalidUtf8InKeysIsReplacedToo) {
    json::Value v = json::Value::object();
    // FF occurs nowhere in valid UTF-8, so the key must come out with the three bytes of U+FFFD in
    // its place.
    v["k\xff"] = 1;
    EXPECT_EQ(json::to_compact(v), "{\"k\xEF\xBF\xBD\":1}");
}

// This holds only for text already in the writer's own form: two-space indents, 1e20 without a
// plus sign and no final line feed. Any other layout would parse but come back changed.
TEST(Write, ParsedTextRoundTripsByteForByte) {
    const std::string text = "{\n  \"name\": \"長編\",\n  \"n\": [\n    1,\n    -2,\n    3.25,\n    1e20\n  ]\n}";
    auto v = json::parse(text);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(json::to_pretty(*v), text);
}

// Writes `v` through the writer's own calls, one per token, as a tree writer would.
void write_tokens(json::PrettyWriter& w, const json::Value& v) {
    // No call here asks for a comma, a line break or an indent, so the writer has to work these
    // out from the order of the calls.
    switch (v.type()) {
        case json::Value::value_t::object:
            w.begin_object();
            for (const auto& [key, item] : v.items()) {
                // The key goes right before its value; the recursive call then writes one value,
                // which may be a whole container.
                w.key(key);
                write_tokens(w, item);
            }
            w.end_object();
            break;
        case json::Value::value_t::array:
            w.begin_array();
            for (const auto& item : v) write_tokens(w, item);
            w.end_array();
            break;
        case json::Value::value_t::string: w.string(v.get_ref<const std::string&>()); break;
        case json::Value::value_t::number_integer: w.integer(v.get<std::int64_t>()); break;
        // Signed and unsigned numbers need separate calls, as 18446744073709551615 does not fit
        // into an int64_t.
        case json::Value::value_t::number_unsigned: w.unsigned_integer(v.get<std::uint64_t>()); break;
        case json::Value::value_t::boolean: w.boolean(v.get<bool>()); break;
        case json::Value::value_t::null: w.null(); break;
        // Floats land here too, so the values passed in must not hold one. FAIL leaves only the
        // current call, and the outer levels of the recursion go on writing.
        default: FAIL() << "no token for " << v.dump();
    }
}

TEST(PrettyWriter, TokensGiveThePrettyFormOfTheValueAtAnyLevel) {
    json::Value nested = json::Value::object();
    // The key itself needs escapes and a replacement, so keys and string values must be treated
    // alike.
    nested["k\"\n\xff"] = json::Value::array({json::Value::object(), json::Value::array(), "a\tb", nullptr});
    // The lowest int64_t is spelled as a subtraction because its digits without the sign exceed
    // the signed range.
    nested["n"] = {{"i", std::int64_t{-9223372036854775807 - 1}}, {"u", std::uint64_t{18446744073709551615u}}};
    nested["flags"] = json::Value::array({true, false});
    nested["deep"] = json::Value::array({json::Value::array({json::Value::array({"長編"})})});
    const json::Value values[] = {nested,           json::Value::object(),        json::Value::array(),
                                  json::Value("x"), json::Value(std::int64_t{0}), json::Value(nullptr)};
    for (const auto& v : values) {
        // Level 2 shifts the lines after the first by four spaces, as if the value sat two
        // containers deep.
        for (int level : {0, 2}) {
            // Text already in the string must survive, so both routes have to append to it.
            std::string expected = "[ ";
            json::append_pretty(expected, v, level);
            std::string written = "[ ";
            json::PrettyWriter w(written, level);
            write_tokens(w, v);
            EXPECT_EQ(written, expected) << v.dump() << " at level " << level;
        }
    }
}

TEST(PrettyWriter, AValueInsideTheCallersContainerIndentsFromItsLevel) {
    const json::Value content = {{"type", "root"}, {"data", json::Value::array()}};
    std::string text;
    json::PrettyWriter w(text);
    w.begin_object();
    w.key("id");
    w.string("n1");
    w.key("format_version");
    w.integer(1);
    w.key("content");
    // One call writes the whole tree as a member of the open object. That object is at level 0, so
    // the members of content are indented by four spaces and its closing brace by two.
    w.value(content);
    w.end_object();
    EXPECT_EQ(text,
              "{\n  \"id\": \"n1\",\n  \"format_version\": 1,\n  \"content\": {\n    \"type\": \"root\",\n    "
              "\"data\": []\n  }\n}");
    std::string inner;
    // The first line gets no indent, since the caller has already placed it. At level 2 the
    // members stand at six spaces and the closing brace at four.
    json::append_pretty(inner, content, 2);
    EXPECT_EQ(inner, "{\n      \"type\": \"root\",\n      \"data\": []\n    }");
}

struct EqualCase {
    std::string a, b;
    bool equal;
};

class Equality : public ::testing::TestWithParam<EqualCase> {};

TEST_P(Equality, ObjectsIgnoreOrderIntegersNeverEqualFloats) {
    auto a = json::parse(GetParam().a);
    auto b = json::parse(GetParam().b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(json::equal(*a, *b), GetParam().equal);
    // Both directions are checked because a one-sided search for members would call {"a":1} equal
    // to {"a":1,"b":2}.
    EXPECT_EQ(json::equal(*b, *a), GetParam().equal);
}

// Key order is ignored at every depth shown, but array order counts. The pair [1] and [1.0] shows
// that the integer and float rule also holds inside containers.
INSTANTIATE_TEST_SUITE_P(Values, Equality,
                         ::testing::Values(EqualCase{"1", "1", true}, EqualCase{"1", "1.0", false},
                                           EqualCase{"1.0", "1.0", true}, EqualCase{"-1", "-1", true},
                                           EqualCase{"-1", "1", false},
                                           EqualCase{R"({"a":1,"b":[1,2]})", R"({"b":[1,2],"a":1})", true},
                                           EqualCase{"[1,2]", "[2,1]", false},
                                           EqualCase{R"({"a":1})", R"({"a":1,"b":2})", false},
                                           EqualCase{R"({"a":{"x":1,"y":2}})", R"({"a":{"y":2,"x":1}})", true},
                                           EqualCase{"null", "false", false}, EqualCase{R"("1")", "1", false},
                                           EqualCase{"[1]", "[1.0]", false}));

TEST(Equality, UnsignedAndSignedHoldingTheSameNumberAreEqual) {
    EXPECT_TRUE(json::equal(json::Value(std::uint64_t{5}), json::Value(std::int64_t{5})));
    EXPECT_FALSE(json::equal(json::Value(std::uint64_t{5}), json::Value(5.0)));
    // These two share the same 64 bits, so a comparison that merely casts one side would wrongly
    // find them equal.
    EXPECT_FALSE(json::equal(json::Value(std::int64_t{-1}), json::Value(std::uint64_t{18446744073709551615u})));
}

}  // namespace

namespace {

TEST(Write, EveryWrittenFloatReadsBackToTheSameDouble) {
    // A fixed start makes each run test the same numbers. It must not be zero, because the shifts
    // and XORs below would then yield zero forever.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 20000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        double d;
        // Copying raw bits reaches the whole range of doubles, including subnormals and extreme
        // exponents.
        std::memcpy(&d, &state, sizeof d);
        // NaN and infinity are written as null and cannot come back.
        if (!std::isfinite(d)) continue;
        std::string text = json::to_compact(json::Value(d));
        auto back = json::parse(text);
        ASSERT_TRUE(back.has_value()) << text << ": " << back.error();
        ASSERT_TRUE(back->is_number_float()) << text;
        double r = back->get<double>();
        // Comparing bytes also tells -0.0 from 0.0, which == would not.
        ASSERT_EQ(std::memcmp(&r, &d, sizeof d), 0) << text;
    }
    auto max = json::parse("1.7976931348623157e308");
    ASSERT_TRUE(max.has_value()) << max.error();
    EXPECT_EQ(max->get<double>(), std::numeric_limits<double>::max());
    // This literal lies past the largest double by more than rounding can absorb. The text is 22
    // characters long, so the reported column is that of its last character.
    EXPECT_EQ(json::parse("1.7976931348623159e308").error(), "number out of range at line 1 column 22");
}

}  // namespace
