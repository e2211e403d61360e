/*
 * Checks the typed JSON reader by filling small records, scalars, containers, enums and tagged
 * nodes and comparing the results or the exact error texts. A type takes part through a json_read
 * overload, or a callback is passed in for a type without one. The same reading code runs over two
 * sources, a JSON text and an already parsed value; errors found in a text usually carry a line
 * and column, those from a value have none. Many cases exist to show where the two sources answer
 * differently.
 */
#include "json/read.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/parse.hpp"
#include "json/value.hpp"

namespace testrec {

// Shaped like the project settings record: six required texts.
struct Meta {
    // The tests fill this record by position, so the order here has to match the order of the
    // field list in json_read.
    std::string id, software, version, name, created_at, updated_at;
    bool operator==(const Meta&) const = default;
};

// The overload stands in the namespace of Meta so that the library can find it through its
// argument. The order of the list matters twice: the array form is read in that order, and of
// several missing members the first in the list is reported, as software is when name is missing
// too.
json::Status json_read(json::Deserializer& de, Meta& m) {
    return json::read_struct(de, "Meta",
                             {json::field("id", m.id), json::field("software", m.software),
                              json::field("version", m.version), json::field("name", m.name),
                              json::field("created_at", m.created_at), json::field("updated_at", m.updated_at)});
}

// A record with an optional member and a defaulted one.
struct Loose {
    std::string key;
    // An absent member and an explicit null both leave this empty.
    std::optional<std::uint32_t> count;
    std::vector<std::string> tags;
};

// The two ways of being left out differ: field_default lets tags be missing in both the object and
// the array form, while the optional count may be missing in the object form but not in the array
// form.
json::Status json_read(json::Deserializer& de, Loose& l) {
    return json::read_struct(
        de, "Loose", {json::field("key", l.key), json::field("count", l.count), json::field_default("tags", l.tags)});
}

}  // namespace testrec

namespace {

using testrec::Meta;

// This text is 89 bytes long because the two characters of the name take three bytes each. The
// case that appends " x" therefore expects column 91, which shows that columns count bytes and not
// characters.
const char* FULL = R"({"id":"a","software":"b","version":"c","name":"長編","created_at":"e","updated_at":"f"})";

struct ReadCase {
    std::string text;
    std::string from_text;   // error of the text reader
    std::string from_value;  // error of the value reader ("" when the text does not parse)
};

class MetaErrors : public ::testing::TestWithParam<ReadCase> {};

// Runs one text through both readers. The text reader goes straight to the record, while the value
// reader gets what json::parse has built from the same text.
TEST_P(MetaErrors, TextAndValueReadersFailWithTheirTexts) {
    const auto& c = GetParam();
    auto r = json::from_text<Meta>(c.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.from_text);
    // Texts that json::parse refuses itself, such as those with a repeated key or a trailing
    // comma, have no value to read from.
    if (c.from_value.empty()) return;
    auto v = json::parse(c.text);
    ASSERT_TRUE(v.has_value()) << v.error();
    auto rv = json::from_value<Meta>(std::move(*v));
    ASSERT_FALSE(rv.has_value());
    EXPECT_EQ(rv.error(), c.from_value);
}

// A missing member is reported at the closing brace, a wrong scalar at its last byte, and a wrong
// array or object just before its bracket, so the [ in column 12 gives column 11. With seven
// elements the text reader has its six fields by column 24 and finds trailing characters at column
// 26, whereas the value reader knows the length and reports 7. Inside the unknown member x the
// wording changes: [1,] gives "expected value" where a read list would give "trailing comma".
INSTANTIATE_TEST_SUITE_P(
    Record, MetaErrors,
    ::testing::Values(
        ReadCase{"{}", "missing field `id` at line 1 column 2", "missing field `id`"},
        ReadCase{R"({"id":"a","software":"b","version":"c","name":"d","updated_at":"f"})",
                 "missing field `created_at` at line 1 column 67", "missing field `created_at`"},
        ReadCase{R"({"id":"a","version":"c","created_at":"e","updated_at":"f"})",
                 "missing field `software` at line 1 column 58", "missing field `software`"},
        ReadCase{R"({"name": null})", "invalid type: null, expected a string at line 1 column 13",
                 "invalid type: null, expected a string"},
        ReadCase{R"({"version":1})", "invalid type: integer `1`, expected a string at line 1 column 12",
                 "invalid type: integer `1`, expected a string"},
        ReadCase{R"({"version":-1.5})", "invalid type: floating point `-1.5`, expected a string at line 1 column 15",
                 "invalid type: floating point `-1.5`, expected a string"},
        ReadCase{R"({"version":2.0})", "invalid type: floating point `2.0`, expected a string at line 1 column 14",
                 "invalid type: floating point `2.0`, expected a string"},
        ReadCase{R"({"version":true})", "invalid type: boolean `true`, expected a string at line 1 column 15",
                 "invalid type: boolean `true`, expected a string"},
        ReadCase{R"({"version":[1]})", "invalid type: sequence, expected a string at line 1 column 11",
                 "invalid type: sequence, expected a string"},
        ReadCase{R"({"version":{}})", "invalid type: map, expected a string at line 1 column 11",
                 "invalid type: map, expected a string"},
        ReadCase{R"({"id":"a","id":"a"})", "duplicate field `id` at line 1 column 14", ""},
        ReadCase{R"({"id":"a","id"  :"a"})", "duplicate field `id` at line 1 column 16", ""},
        ReadCase{"5", "invalid type: integer `5`, expected struct Meta at line 1 column 1",
                 "invalid type: integer `5`, expected struct Meta"},
        ReadCase{"null", "invalid type: null, expected struct Meta at line 1 column 4",
                 "invalid type: null, expected struct Meta"},
        ReadCase{R"("a\"b")", "invalid type: string \"a\\\"b\", expected struct Meta at line 1 column 6",
                 "invalid type: string \"a\\\"b\", expected struct Meta"},
        ReadCase{R"(["a","b"])", "invalid length 2, expected struct Meta with 6 elements at line 1 column 9",
                 "invalid length 2, expected struct Meta with 6 elements"},
        ReadCase{"[]", "invalid length 0, expected struct Meta with 6 elements at line 1 column 2",
                 "invalid length 0, expected struct Meta with 6 elements"},
        ReadCase{R"(["a","b","c","d","e","f","g"])", "trailing characters at line 1 column 26",
                 "invalid length 7, expected fewer elements in array"},
        ReadCase{R"(["a","b","c","d","e","f",])", "trailing comma at line 1 column 26", ""},
        ReadCase{std::string(FULL) + " x", "trailing characters at line 1 column 91", ""},
        ReadCase{R"({"x":[1,],"id":"a"})", "expected value at line 1 column 9", ""},
        ReadCase{R"({"x":{"a":1,},"id":"a"})", "key must be a string at line 1 column 13", ""},
        ReadCase{R"({"x":"\q"})", "invalid escape at line 1 column 8", ""},
        ReadCase{R"({"id":"a",})", "trailing comma at line 1 column 11", ""},
        ReadCase{"{\n  \"id\": 7\n}", "invalid type: integer `7`, expected a string at line 2 column 9",
                 "invalid type: integer `7`, expected a string"}));

TEST(ReadRecord, ObjectFormInAnyOrderWithExtraMembers) {
    // The members are out of order and the unknown ones hold nested arrays, an object and a null,
    // so skipping has to find the end of a whole value.
    const char* text = R"( {
    "updated_at": "f", "theme": {"dark": [1, 2.5, {"x": null}]},
    "name": "長編", "created_at": "e", "version": "c", "software": "b", "id": "a", "n": -3
  } )";
    auto r = json::from_text<Meta>(text);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, (Meta{"a", "b", "c", "長編", "e", "f"}));
    auto v = json::parse(text);
    ASSERT_TRUE(v.has_value());
    auto rv = json::from_value<Meta>(std::move(*v));
    ASSERT_TRUE(rv.has_value()) << rv.error();
    EXPECT_EQ(*rv, *r);
}

// The texts have no keys here, so position alone decides which field gets which one.
TEST(ReadRecord, ArrayFormInDeclarationOrder) {
    auto r = json::from_text<Meta>(R"(["a","b","c","d","e","f"])");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, (Meta{"a", "b", "c", "d", "e", "f"}));
}

// "ID" counts as an unknown member and is skipped. If case were ignored, this text would fail on a
// repeated id.
TEST(ReadRecord, KeysMatchExactly) {
    auto r = json::from_text<Meta>(
        R"({"ID":"x","id":"a","software":"b","version":"c","name":"d","created_at":"e","updated_at":"f"})");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->id, "a");
}

TEST(ReadRecord, OptionalAndDefaultedFields) {
    auto r = json::from_text<testrec::Loose>(R"({"key":"k"})");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_FALSE(r->count.has_value());
    EXPECT_TRUE(r->tags.empty());

    r = json::from_text<testrec::Loose>(R"({"key":"k","count":null,"tags":["a"]})");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_FALSE(r->count.has_value());
    EXPECT_EQ(r->tags, std::vector<std::string>{"a"});

    // In the array form only the defaulted field may be missing.
    r = json::from_text<testrec::Loose>(R"(["k",3])");
    // tags is the missing third element here, and it is defaulted.
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->count, 3u);
    r = json::from_text<testrec::Loose>(R"(["k"])");
    ASSERT_FALSE(r.has_value());
    // The expected length is 3 although two elements would do: the message counts the defaulted
    // field as well.
    EXPECT_EQ(r.error(), "invalid length 1, expected struct Loose with 3 elements at line 1 column 5");

    r = json::from_text<testrec::Loose>(R"({"key":"k","tags":"a"})");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "invalid type: string \"a\", expected a sequence at line 1 column 21");
}

// Pairs a text with the reader's outcome in the form read_int returns it.
struct IntCase {
    std::string text;
    std::string error;  // empty: reads
};

// Turns a success into an empty string so that one comparison covers both outcomes. The number
// that was read is not looked at, so an empty result says that the text was accepted and nothing
// about its value.
template <class T>
std::string read_int(const std::string& text) {
    auto r = json::from_text<T>(text);
    return r ? std::string() : r.error();
}

// Two messages separate two causes: an integer outside the width is an "invalid value", anything
// that is not an integer is an "invalid type". Thus 300 for u8 is the first, and 2.0 is the second
// although it has no fraction.
TEST(ReadScalars, IntegerWidths) {
    EXPECT_EQ(read_int<std::uint8_t>("255"), "");
    EXPECT_EQ(read_int<std::uint8_t>("300"), "invalid value: integer `300`, expected u8 at line 1 column 3");
    EXPECT_EQ(read_int<std::uint8_t>("-1"), "invalid value: integer `-1`, expected u8 at line 1 column 2");
    EXPECT_EQ(read_int<std::uint8_t>("2.0"), "invalid type: floating point `2.0`, expected u8 at line 1 column 3");
    EXPECT_EQ(read_int<std::uint8_t>("\"2\""), "invalid type: string \"2\", expected u8 at line 1 column 3");
    EXPECT_EQ(read_int<std::int8_t>("-128"), "");
    EXPECT_EQ(read_int<std::int8_t>("128"), "invalid value: integer `128`, expected i8 at line 1 column 3");
    EXPECT_EQ(read_int<std::int32_t>("2147483648"),
              "invalid value: integer `2147483648`, expected i32 at line 1 column 10");
    EXPECT_EQ(read_int<std::uint32_t>("4294967295"), "");
    EXPECT_EQ(read_int<std::uint64_t>("18446744073709551615"), "");
    // One above the u64 maximum no longer fits an integer and has become a float by the time it is
    // checked, so the complaint is about the type and not the range.
    EXPECT_EQ(read_int<std::uint64_t>("18446744073709551616"),
              "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20");
    EXPECT_EQ(read_int<std::int64_t>("-9223372036854775808"), "");
    EXPECT_EQ(read_int<std::int64_t>("9223372036854775808"),
              "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
    EXPECT_EQ(read_int<std::uint8_t>("1e20"), "invalid type: floating point `1e20`, expected u8 at line 1 column 4");

    // The same number from a parsed value gives the same words without a position.
    auto v = json::from_value<std::uint8_t>(json::Value(300));
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), "invalid value: integer `300`, expected u8");
}

TEST(ReadScalars, FloatsBoolsAndValues) {
    // An integer is accepted where a float is wanted, but the conversion goes no further: a number
    // in quotes is no float, and 1 is no boolean.
    auto f = json::from_text<double>("3");
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(*f, 3.0);
    auto wide = json::from_text<float>("256.5");
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(*wide, 256.5f);
    auto notfloat = json::from_text<double>("\"1.5\"");
    ASSERT_FALSE(notfloat.has_value());
    EXPECT_EQ(notfloat.error(), "invalid type: string \"1.5\", expected f64 at line 1 column 5");
    auto b = json::from_text<bool>("1");
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error(), "invalid type: integer `1`, expected a boolean at line 1 column 1");
    // Reading into a plain value keeps what the text said: 1 stays an integer, 1.0 stays a float,
    // and b stays ahead of a instead of being sorted.
    auto any = json::from_text<json::Value>(R"({"b":1,"a":1.0})");
    ASSERT_TRUE(any.has_value());
    EXPECT_TRUE((*any)["b"].is_number_unsigned());
    EXPECT_TRUE((*any)["a"].is_number_float());
    EXPECT_EQ(any->begin().key(), "b");
}

// A map has no fixed fields, so a repeated key overwrites the earlier entry. Records report the
// same situation as a duplicate field.
TEST(ReadContainers, MapsTakeTheLaterDuplicate) {
    auto m = json::from_text<std::map<std::string, std::string>>(R"({"a":"1","b":"2","a":"3"})");
    ASSERT_TRUE(m.has_value()) << m.error();
    EXPECT_EQ(m->at("a"), "3");
    auto bad = json::from_text<std::map<std::string, std::string>>(R"({"a":1})");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "invalid type: integer `1`, expected a string at line 1 column 6");
    // A default-constructed value is null, which does not count as an empty map.
    auto notmap = json::from_value<std::map<std::string, std::string>>(json::Value());
    ASSERT_FALSE(notmap.has_value());
    EXPECT_EQ(notmap.error(), "invalid type: null, expected a map");
}

// The first error gives the column of the element, where 2 is the seventh byte. The second is
// found before the brace is consumed, hence column 0.
TEST(ReadContainers, SequenceErrorsAtTheElement) {
    auto v = json::from_text<std::vector<std::string>>(R"(["a", 2])");
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), "invalid type: integer `2`, expected a string at line 1 column 7");
    auto s = json::from_text<std::vector<std::string>>("{}");
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error(), "invalid type: map, expected a sequence at line 1 column 0");
}

// ---- enums ---------------------------------------------------------------------------------

constexpr std::string_view COLOURS[] = {"Red", "Green", "Blue"};

// Holds the position in COLOURS, so the order of that array decides what the numbers in the tests
// mean.
struct Colour {
    std::size_t index = 0;
};

// The index is stored once the name has been recognised, so a failed read leaves c as it was.
json::Status json_read(json::Deserializer& de, Colour& c) {
    auto i = json::read_unit_variant(de, COLOURS);
    if (!i) return json::fail(std::move(i.error()));
    c.index = *i;
    return {};
}

// A variant without content can be written as its bare name or as an object with that name as the
// single key and null as its value. Names match by case, so "red" is unknown, and a content other
// than null is refused, as true is in column 11.
TEST(ReadEnums, UnitVariants) {
    auto c = json::from_text<Colour>(R"("Blue")");
    ASSERT_TRUE(c.has_value()) << c.error();
    EXPECT_EQ(c->index, 2u);
    c = json::from_text<Colour>(R"({"Green":null})");
    ASSERT_TRUE(c.has_value()) << c.error();
    EXPECT_EQ(c->index, 1u);
    c = json::from_text<Colour>(R"("red")");
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error(), "unknown variant `red`, expected one of `Red`, `Green`, `Blue` at line 1 column 5");
    c = json::from_text<Colour>(R"({"Red":true})");
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error(), "invalid type: boolean `true`, expected unit at line 1 column 11");
    auto v = json::from_value<Colour>(json::Value(5));
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), "invalid type: integer `5`, expected string or map");
    // An object must have exactly one key to name a variant, so the empty one fails before a name
    // is looked for.
    v = json::from_value<Colour>(json::Value::object());
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), "invalid value: map, expected map with a single key");
    v = json::from_value<Colour>(*json::parse(R"({"Red":1})"));
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), "invalid type: integer `1`, expected unit");
}

// The wording depends on how many names there are: none, one, two joined by "or", and from three
// on a list after "one of", as the colours show.
TEST(ReadEnums, ExpectedListWording) {
    std::string_view one[] = {"a"};
    std::string_view two[] = {"a", "b"};
    EXPECT_EQ(json::unknown_variant("x", one).message, "unknown variant `x`, expected `a`");
    EXPECT_EQ(json::unknown_variant("x", two).message, "unknown variant `x`, expected `a` or `b`");
    EXPECT_EQ(json::unknown_variant("x", {}).message, "unknown variant `x`, there are no variants");
}

// A small adjacently tagged node: {"type": "text", "data": "abc"} / {"type": "rule"}.
constexpr std::string_view KINDS[] = {"text", "rule", "pair"};

// kind is the position in KINDS and tells which member holds the content: text for 0, none for 1,
// children for 2. The other members keep their defaults.
struct Node {
    std::size_t kind = 0;
    std::string text;
    std::vector<Node> children;
};

// Declared ahead because the two functions call for each other: reading a node reads its content,
// and the content of a pair is a list of nodes.
json::Status json_read(json::Deserializer& de, Node& n);

// The kind is stored before the content is read, so it is set even if that read fails. Index 2
// falls to the default branch and goes back to json_read for each child.
json::Status read_node_content(std::size_t kind, json::Deserializer& de, Node& n) {
    n.kind = kind;
    switch (kind) {
        case 0: return json::read(de, n.text);
        case 1: return json::read_unit(de);
        default: return json::read(de, n.children);
    }
}

// Describes the shape to the library and leaves the reading to it. read_content is called with the
// index found for the tag, whichever of the two members came first, and it fills n through the
// captured reference.
json::Status json_read(json::Deserializer& de, Node& n) {
    json::AdjacentlyTagged shape;
    shape.enum_name = "Node";
    shape.variants = KINDS;
    // Index 1 is "rule", the one kind that may come without data. For the others an absent data
    // member is an error.
    shape.is_unit = [](std::size_t k) { return k == 1; };
    shape.read_content = [&n](std::size_t k, json::Deserializer& d) { return read_node_content(k, d, n); };
    return json::read_adjacently_tagged(de, shape);
}

// The error is the value reader's and therefore has no position.
struct NodeCase {
    std::string text;
    std::string error;  // empty: reads
};

class NodeReading : public ::testing::TestWithParam<NodeCase> {};

// The text has to pass json::parse first, so the cases are limited to well-formed JSON without
// repeated keys.
TEST_P(NodeReading, FromValue) {
    auto v = json::parse(GetParam().text);
    ASSERT_TRUE(v.has_value()) << v.error();
    auto n = json::from_value<Node>(std::move(*v));
    EXPECT_EQ(n ? std::string() : n.error(), GetParam().error);
}

// The order of the members changes what is accepted. With data first, the content is held until
// the tag is known, and a held node may give its variant as an index: [0,"abc"] reads as "text"
// because 0 is its place among the three. With type first, the same 0 is refused. An index of 5
// falls outside 0 to 2. In the same way {"rule":{}} passes in a held content but not in one read
// directly. The array form needs both elements, so ["rule"] fails although {"type":"rule"} reads.
INSTANTIATE_TEST_SUITE_P(
    Tagged, NodeReading,
    ::testing::Values(
        NodeCase{R"({"type":"text","data":"abc"})", ""}, NodeCase{R"({"data":"abc","type":"text"})", ""},
        NodeCase{R"({"type":"text","data":"abc","note":5})", ""}, NodeCase{R"(["text","abc"])", ""},
        NodeCase{R"({"type":"rule"})", ""}, NodeCase{R"({"type":{"text":null},"data":"abc"})", ""},
        NodeCase{R"({"data":[{"type":"rule"}],"type":"pair"})", ""},
        NodeCase{R"({"type":"text"})", "missing field `data`"}, NodeCase{R"({"data":"abc"})", "missing field `type`"},
        NodeCase{"{}", "missing field `type`"},
        NodeCase{R"({"type":"Text","data":"a"})", "unknown variant `Text`, expected one of `text`, `rule`, `pair`"},
        NodeCase{R"({"type":5})", "invalid type: integer `5`, expected string or map"},
        NodeCase{R"({"type":{"text":1},"data":"abc"})", "invalid type: integer `1`, expected unit"},
        NodeCase{R"({"type":{},"data":"abc"})", "invalid value: map, expected map with a single key"},
        NodeCase{R"([{"text":null},"abc"])", "invalid type: map, expected variant identifier"},
        NodeCase{R"(["rule"])", "invalid length 1, expected adjacently tagged enum Node"},
        NodeCase{"[]", "invalid length 0, expected adjacently tagged enum Node"},
        NodeCase{R"(["text","abc",1])", "invalid length 3, expected fewer elements in array"},
        NodeCase{R"("abc")", "invalid type: string \"abc\", expected adjacently tagged enum Node"},
        NodeCase{R"({"type":"text","data":7})", "invalid type: integer `7`, expected a string"},
        NodeCase{R"({"data":7,"type":"text"})", "invalid type: integer `7`, expected a string"},
        // A content met before its tag is read as a held value, with the held texts all the way down.
        NodeCase{R"({"data":[[0,"abc"]],"type":"pair"})", ""},
        NodeCase{R"({"type":"pair","data":[[0,"abc"]]})", "invalid type: integer `0`, expected variant identifier"},
        NodeCase{R"({"data":[[5,"abc"]],"type":"pair"})",
                 "invalid value: integer `5`, expected variant index 0 <= i < 3"},
        NodeCase{R"({"data":[[-1,"abc"]],"type":"pair"})", "invalid type: integer `-1`, expected variant identifier"},
        NodeCase{R"({"data":[["text","abc",1]],"type":"pair"})", "invalid length 3, expected 2 elements in sequence"},
        NodeCase{R"({"type":"pair","data":[["text","abc",1]]})", "invalid length 3, expected fewer elements in array"},
        NodeCase{R"({"data":[{"type":{"rule":{}}}],"type":"pair"})", ""},
        NodeCase{R"({"type":"pair","data":[{"type":{"rule":{}}}]})", "invalid type: map, expected unit"},
        NodeCase{R"({"data":[{"data":[{"type":{"rule":{}}}],"type":"pair"}],"type":"pair"})", ""}));

struct Heading {
    std::uint8_t level = 0;
    std::string title;
};

// Called with false at the end, read_fields takes the object form alone, unlike read_struct above.
// The phrase passed as the name goes into the message as it stands, without "struct" put before
// it.
json::Status read_heading(json::Deserializer& de, Heading& h) {
    return json::read_fields(de, "struct variant Doc::Heading",
                             {json::field("level", h.level), json::field("title", h.title)}, false);
}

TEST(ReadRecord, ObjectOnlyFieldsRefuseTheArrayForm) {
    Heading h;
    // Heading has no json_read overload, so the reading function is passed in as a callback. The
    // array is refused at column 0, before its bracket is consumed.
    auto r = json::read_text(R"([1,"a"])", [&](json::Deserializer& de) { return read_heading(de, h); });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "invalid type: sequence, expected struct variant Doc::Heading at line 1 column 0");
    r = json::read_text(R"({"title":"a"})", [&](json::Deserializer& de) { return read_heading(de, h); });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "missing field `level` at line 1 column 13");
    // 256 is one above the largest u8. The value is kept in a variable and read_value works on it,
    // so no position can be given.
    json::Value v = *json::parse(R"({"level":256,"title":"a"})");
    r = json::read_value(v, [&](json::Deserializer& de) { return read_heading(de, h); });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "invalid value: integer `256`, expected u8");
}

// This goes through the text reader because json::parse would refuse the repeated tag. In the
// second text the string ends at column 11, but the error names column 26, the closing brace: the
// content was held and checked against "pair" after the object had been read.
TEST(ReadEnums, TaggedFromTextSeesDuplicatesAndPositions) {
    auto n = json::from_text<Node>(R"({"type":"text","type":"text"})");
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error(), "duplicate field `type` at line 1 column 21");
    n = json::from_text<Node>(R"({"data":"x","type":"pair"})");
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error(), "invalid type: string \"x\", expected a sequence at line 1 column 26");
    n = json::from_text<Node>(R"({"type":"text","data":"abc"})");
    ASSERT_TRUE(n.has_value()) << n.error();
    EXPECT_EQ(n->text, "abc");
}

}  // namespace

namespace {

TEST(ReadRecord, SkippedMembersAreCheckedButNotDepthLimited) {
    // 200 levels are well above the 127 that a read value may have, so the test succeeds only if
    // skipping does not count depth.
    std::string deep = std::string(200, '[') + std::string(200, ']');
    auto r = json::from_text<Meta>(R"({"x":)" + deep +
                                   R"(,"id":"a","software":"b","version":"c","name":"d",)"
                                   R"("created_at":"e","updated_at":"f"})");
    ASSERT_TRUE(r.has_value()) << r.error();
    // A skipped object's keys need their colons, as a read one's do.
    const std::pair<std::string, std::string> broken[] = {
        {R"({"x":{"k" 1}})", "expected `:` at line 1 column 11"},
        {R"({"x":{"k")", "EOF while parsing an object at line 1 column 9"},
    };
    // In the first text the 1 stands in column 11, where the colon was due. The second ends right
    // after the key, in column 9.
    for (const auto& [text, error] : broken) EXPECT_EQ(json::from_text<Meta>(text).error(), error) << text;
    // A value that is read keeps the limit.
    auto v = json::from_text<json::Value>(deep);
    // The same 200 brackets fail at the 128th as soon as a value has to be built from them.
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), "recursion limit exceeded at line 1 column 128");
}

// Pairs a value with the words that stand after "invalid type:" in the reader's messages.
struct DescribeCase {
    json::Value value;
    std::string text;
};

class Describe : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(Describe, FoundValueWords) { EXPECT_EQ(json::describe(GetParam().value).text(), GetParam().text); }

// Numbers keep their kind in words: 2.0 is written with its fraction and -0.0 with its sign, so
// neither looks like an integer. A double quote inside a string is escaped while a single quote is
// not. Control characters without a short form, such as byte 1, get the braced form without
// leading zeros.
INSTANTIATE_TEST_SUITE_P(
    Values, Describe,
    ::testing::Values(
        DescribeCase{json::Value(), "null"}, DescribeCase{json::Value(true), "boolean `true`"},
        DescribeCase{json::Value(false), "boolean `false`"}, DescribeCase{json::Value(std::uint64_t{5}), "integer `5`"},
        DescribeCase{json::Value(std::int64_t{-5}), "integer `-5`"},
        DescribeCase{json::Value(1.5), "floating point `1.5`"}, DescribeCase{json::Value(2.0), "floating point `2.0`"},
        DescribeCase{json::Value(-0.0), "floating point `-0.0`"},
        DescribeCase{json::Value(1e20), "floating point `1e20`"}, DescribeCase{json::Value("abc"), "string \"abc\""},
        DescribeCase{json::Value("a\"b\\c"), "string \"a\\\"b\\\\c\""},
        DescribeCase{json::Value("a\nb\tc\r"), "string \"a\\nb\\tc\\r\""},
        DescribeCase{json::Value(std::string("\x01\x7f", 2)), "string \"\\u{1}\\u{7f}\""},
        DescribeCase{json::Value("長編'"), "string \"長編'\""},
        // Rust's Debug form: separators and combining marks are escaped, letters are not.
        DescribeCase{json::Value("一\u3000二"), "string \"一\\u{3000}二\""},
        DescribeCase{json::Value("か\u3099"), "string \"か\\u{3099}\""},
        DescribeCase{json::Value("a\u200bb\u00a0"), "string \"a\\u{200b}b\\u{a0}\""},
        DescribeCase{json::Value::array(), "sequence"}, DescribeCase{json::Value::object(), "map"}));

TEST(ReadEnums, NewtypeVariantsOfTheObjectForm) {
    constexpr std::string_view names[] = {"Count", "Empty"};
    std::uint32_t count = 0;
    auto reader = [&](json::Deserializer& de) {
        // The order inside is fixed: the variant's name is read first, then one call takes its
        // content, unit_variant for "Empty" or newtype_variant for "Count". The number lands in
        // count through the outer capture.
        return de.deserialize_enum([&](json::EnumAccess& access) -> json::Status {
            auto i = access.variant(names);
            if (!i) return json::fail(std::move(i.error()));
            if (*i == 1) return access.unit_variant();
            return access.newtype_variant([&](json::Deserializer& d) { return json::read(d, count); });
        });
    };
    auto r = json::read_text(R"({"Count": 7})", reader);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(count, 7u);
    // The bare name brings no content, so the newtype call has nothing to read. This error carries
    // no position although it comes from a text.
    r = json::read_text(R"("Count")", reader);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "invalid type: unit variant, expected newtype variant");
    // After the 7 in column 11 a closing brace is due. The comma there is reported as "expected
    // value" at the last byte consumed.
    r = json::read_text(R"({"Count": 7, "x": 1})", reader);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "expected value at line 1 column 11");
    r = json::read_text("5", reader);
    ASSERT_FALSE(r.has_value());
    // A number can start neither form of an enum. The text reader says so in other words than the
    // value reader, which answers "expected string or map" for the same 5.
    EXPECT_EQ(r.error(), "expected value at line 1 column 1");
}

}  // namespace
