/*
 * Pins down which JSON shapes are read as nodes, elements and attributes, and the exact error text
 * when one is refused. Input takes one of two routes: the direct one starts at from_json_value
 * with "type" ahead of "data", the held one applies when "data" comes first or a from_held
 * function is called. The held route is laxer in places, for instance with numeric kind indexes,
 * so the same inner text is often sent down both. These comparisons need a parsed value that keeps
 * the key order of its text.
 */
#include <gtest/gtest.h>

#include "json/value.hpp"
#include "model/vrt_ir.hpp"
#include "vrt_builders.hpp"

namespace {

using namespace vrt_test;

// Both members are bare pointers and gtest copies the struct when a suite is instantiated, so they
// must point at storage that lives until the tests run, as string literals do.
struct ErrorCase {
    const char* input;
    const char* error;
};

// The order is that of the kind indexes, from 0: `text` is 2, `bold` is 4, `rule` is 17 and `box`
// is 26. Inputs in index form rest on these positions, so a kind put in the middle shifts the
// meaning of `[2,"abc"]` as well as this message.
const std::string KIND_LIST =
    "`root`, `paragraph`, `text`, `ruby`, `bold`, `italic`, `underline`, `color`, "
    "`background_color`, `note`, `heading`, `indentation`, `gaiji`, `kaeriten`, `alignment`, "
    "`warichu`, `page_break`, `rule`, `image`, `video`, `block`, `emphasis`, `side_line`, "
    "`font_size`, `font_family`, `table`, `box`";

// Features have an order and spelling apart from the kinds: `Body` and `Vertical` have no kind,
// and `root`, `paragraph`, `text` and `block` have no feature.
const std::string FEATURE_LIST =
    "`Body`, `Heading`, `Bold`, `Italic`, `Underline`, `Ruby`, `Color`, `BackgroundColor`, "
    "`Image`, `Video`, `Vertical`, `Note`, `Indentation`, `Gaiji`, `Kaeriten`, `Alignment`, "
    "`Warichu`, `PageBreak`, `Rule`, `Emphasis`, `SideLine`, `FontSize`, `FontFamily`, `Table`, "
    "`Box`";

// The instantiation prefix makes the parameterized tests register as `Nodes/NodeReadError`. The
// plain TESTs below that reuse the name form a separate suite, so a filter on one name doesn't
// select the other.
class NodeReadError : public testing::TestWithParam<ErrorCase> {};

// ASSERT_FALSE ends the test if the input is read after all, so error() is asked of a failed
// result. The whole message is compared, so a change of wording in the reader fails here.
TEST_P(NodeReadError, FailsWithTheReaderText) {
    auto read = VrtIrNode::from_json_value(J(GetParam().input));
    ASSERT_FALSE(read.has_value()) << GetParam().input;
    EXPECT_EQ(read.error(), GetParam().error);
}

// A tag is a string or a map with a single key whose value is null, hence `{"text":1}` lacks a
// unit and `{}` lacks a key. An integer outside the field's range is an invalid value (256 or -1
// for a u8, 128 for an i8), while a number in floating form is an invalid type even when whole, as
// with `2.0` and `1e20`. An empty heading payload reports `level`, not `content`. In the
// three-child paragraph the first two nodes read, and the error is that of the third, with no path
// to it.
INSTANTIATE_TEST_SUITE_P(
    Nodes, NodeReadError,
    testing::Values(
        ErrorCase{R"({"type":"rule","data":{}})", "invalid type: map, expected unit variant VrtIrNode::Rule"},
        ErrorCase{R"({"type":"page_break","data":5})",
                  "invalid type: integer `5`, expected unit variant VrtIrNode::PageBreak"},
        ErrorCase{R"(["page_break"])", "invalid length 1, expected adjacently tagged enum VrtIrNode"},
        ErrorCase{R"([])", "invalid length 0, expected adjacently tagged enum VrtIrNode"},
        ErrorCase{R"({"type":{"text":1},"data":"abc"})", "invalid type: integer `1`, expected unit"},
        ErrorCase{R"({"type":{"text":{}},"data":"abc"})", "invalid type: map, expected unit"},
        ErrorCase{R"({"type":{},"data":"abc"})", "invalid value: map, expected map with a single key"},
        ErrorCase{R"({"type":{"a":null,"b":null},"data":"abc"})", "invalid value: map, expected map with a single key"},
        ErrorCase{R"([{"text":null},"abc"])", "invalid type: map, expected variant identifier"},
        ErrorCase{R"([2,"abc"])", "invalid type: integer `2`, expected variant identifier"},
        ErrorCase{R"({"type":5})", "invalid type: integer `5`, expected string or map"},
        ErrorCase{R"({"type":"text"})", "missing field `data`"}, ErrorCase{R"({"data":"abc"})", "missing field `type`"},
        ErrorCase{R"({})", "missing field `type`"}, ErrorCase{R"({"other":1})", "missing field `type`"},
        ErrorCase{R"(["text","abc",1])", "invalid length 3, expected fewer elements in array"},
        ErrorCase{R"("abc")", "invalid type: string \"abc\", expected adjacently tagged enum VrtIrNode"},
        ErrorCase{R"(null)", "invalid type: null, expected adjacently tagged enum VrtIrNode"},
        ErrorCase{R"(true)", "invalid type: boolean `true`, expected adjacently tagged enum VrtIrNode"},
        ErrorCase{R"({"type":"heading","data":{"level":256,"content":[]}})",
                  "invalid value: integer `256`, expected u8"},
        ErrorCase{R"({"type":"heading","data":{"level":-1,"content":[]}})", "invalid value: integer `-1`, expected u8"},
        ErrorCase{R"({"type":"heading","data":{"level":2.0,"content":[]}})",
                  "invalid type: floating point `2.0`, expected u8"},
        ErrorCase{R"({"type":"heading","data":{"level":"2","content":[]}})", "invalid type: string \"2\", expected u8"},
        ErrorCase{R"({"type":"font_size","data":{"level":128,"content":{"type":"rule"}}})",
                  "invalid value: integer `128`, expected i8"},
        ErrorCase{R"({"type":"font_size","data":{"level":-129,"content":{"type":"rule"}}})",
                  "invalid value: integer `-129`, expected i8"},
        ErrorCase{R"({"type":"indentation","data":{"chars":2147483648,"content":[]}})",
                  "invalid value: integer `2147483648`, expected i32"},
        ErrorCase{R"({"type":"indentation","data":{"chars":-2147483649,"content":[]}})",
                  "invalid value: integer `-2147483649`, expected i32"},
        ErrorCase{R"({"type":"indentation","data":{"chars":0.5,"content":[]}})",
                  "invalid type: floating point `0.5`, expected i32"},
        ErrorCase{R"({"type":"indentation","data":{"chars":1e20,"content":[]}})",
                  "invalid type: floating point `1e20`, expected i32"},
        ErrorCase{R"({"type":"heading","data":{"content":[]}})", "missing field `level`"},
        ErrorCase{R"({"type":"heading","data":{}})", "missing field `level`"},
        ErrorCase{R"({"type":"image","data":{"src":"a.png"}})", "missing field `alt`"},
        ErrorCase{R"({"type":"heading","data":[1,[]]})",
                  "invalid type: sequence, expected struct variant VrtIrNode::Heading"},
        ErrorCase{R"({"type":"table","data":null})", "invalid type: null, expected struct variant VrtIrNode::Table"},
        ErrorCase{R"({"type":"paragraph","data":"x"})", "invalid type: string \"x\", expected a sequence"},
        ErrorCase{R"({"type":"root","data":{}})", "invalid type: map, expected a sequence"},
        ErrorCase{R"({"type":"text","data":5})", "invalid type: integer `5`, expected a string"},
        ErrorCase{
            R"({"type":"paragraph","data":[{"type":"text","data":"a"},{"type":"rule"},{"type":"text","data":7}]})",
            "invalid type: integer `7`, expected a string"},
        ErrorCase{R"({"type":"bold","data":null})", "invalid type: null, expected adjacently tagged enum VrtIrNode"},
        ErrorCase{R"({"type":"ruby","data":{"base":[],"text":1}})", "invalid type: integer `1`, expected a string"},
        ErrorCase{R"({"type":"block","data":{"feature":{"Ruby":true},"children":[]}})",
                  "invalid type: boolean `true`, expected unit"},
        ErrorCase{R"({"type":"block","data":{"feature":{"Ruby":{}},"children":[]}})",
                  "invalid type: map, expected unit"},
        ErrorCase{R"({"type":"block","data":{"feature":{},"children":[]}})",
                  "invalid value: map, expected map with a single key"},
        ErrorCase{R"({"type":"block","data":{"feature":3,"children":[]}})",
                  "invalid type: integer `3`, expected string or map"},
        ErrorCase{R"({"type":"video","data":{"src":"a","provider":null}})", "invalid type: null, expected a string"}));

// Kind names are matched by exact case, so `Text` is unknown although `text` is a kind. The
// message is the same whether the tag comes from an object, an array or a single-key map.
TEST(NodeReadError, UnknownKindListsTheKindsInIndexOrder) {
    for (const char* input :
         {R"({"type":"Text","data":"abc"})", R"(["Text","abc"])", R"({"type":{"Text":null},"data":"abc"})"}) {
        auto read = VrtIrNode::from_json_value(J(input));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), "unknown variant `Text`, expected one of " + KIND_LIST) << input;
    }
}

// The case rule runs the other way from kinds: the feature is named `Ruby`, so the lowercase
// `ruby`, a valid kind, is refused.
TEST(NodeReadError, UnknownFeatureListsTheFeaturesInDeclaredOrder) {
    auto read = VrtIrNode::from_json_value(J(R"({"type":"block","data":{"feature":"ruby","children":[]}})"));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "unknown variant `ruby`, expected one of " + FEATURE_LIST);
}

// Inputs for one node differ in key order, spelling or extra keys and must equal the same C++
// value. The number cases sit on the ends of their ranges, next to the values NodeReadError
// expects to be refused.
TEST(NodeRead, AcceptedFormsGiveTheSameNode) {
    struct Case {
        const char* input;
        VrtIrNode expected;
    };
    std::vector<Case> cases;
    // A unit kind can leave `data` out, give null or use the two-element array. The array form
    // can't drop the null: `["page_break"]` is an error of length 1.
    cases.push_back({R"({"type":"page_break"})", node::PageBreak{}});
    cases.push_back({R"({"type":"page_break","data":null})", node::PageBreak{}});
    cases.push_back({R"(["page_break",null])", node::PageBreak{}});
    cases.push_back({R"({"type":"rule","other":[1]})", node::Rule{}});
    cases.push_back({R"({"type":"text","data":"abc"})", text("abc")});
    // With `data` first this takes the held route, where a plain text payload reads the same.
    cases.push_back({R"({"data":"abc","type":"text"})", text("abc")});
    cases.push_back({R"(["text","abc"])", text("abc")});
    cases.push_back({R"({"type":"text","data":"abc","note":5})", text("abc")});
    // An unknown key ahead of `type` is skipped with its nested value, and the fields after it
    // still read.
    cases.push_back({R"({"note":{"deep":[1,2]},"type":"text","data":"abc"})", text("abc")});
    cases.push_back({R"({"type":{"text":null},"data":"abc"})", text("abc")});
    cases.push_back({R"({"type":"heading","data":{"level":255,"content":[]}})", node::Heading{255, {}}});
    cases.push_back({R"({"type":"heading","data":{"content":[],"level":0,"x":"y"}})", node::Heading{0, {}}});
    cases.push_back({R"({"type":"font_size","data":{"level":-128,"content":{"type":"rule"}}})",
                     node::FontSize{-128, child(node::Rule{})}});
    // A child node may use the array form too, so `["rule",null]` as content equals
    // `{"type":"rule"}`.
    cases.push_back({R"({"type":"font_size","data":{"level":127,"content":["rule",null]}})",
                     node::FontSize{127, child(node::Rule{})}});
    // 2147483648 doesn't fit a 32-bit int, so the minimum is computed as -2147483647 minus 1 to
    // keep the expression an int.
    cases.push_back({R"({"type":"indentation","data":{"chars":-2147483648,"content":[]}})",
                     node::Indentation{-2147483647 - 1, {}}});
    cases.push_back({R"({"type":"paragraph","data":[]})", para({})});
    cases.push_back({R"({"type":"root","data":[]})", root({})});
    // Nesting isn't restricted here: a root inside a paragraph is read like another child.
    cases.push_back({R"({"type":"paragraph","data":[{"type":"root","data":[]}]})", para(nodes(root({})))});
    cases.push_back(
        {R"({"type":"block","data":{"feature":"Ruby","children":[]}})", node::Block{model::Feature::Ruby, {}}});
    // A feature takes the same two spellings as a tag: the name alone, or a map from the name to
    // null.
    cases.push_back(
        {R"({"type":"block","data":{"feature":{"Ruby":null},"children":[]}})", node::Block{model::Feature::Ruby, {}}});
    cases.push_back({R"({"type":"color","data":{"color":"","content":{"type":"text","data":""}}})",
                     node::Color{"", child(text(""))}});
    for (auto& c : cases) {
        auto read = VrtIrNode::from_json_value(J(c.input));
        // gtest evaluates the streamed part on failure, so read.error() isn't called on a
        // successful read. A failure also ends the loop and leaves the later cases unchecked.
        ASSERT_TRUE(read) << c.input << ": " << read.error();
        EXPECT_EQ(*read, c.expected) << c.input;
    }
}

// The held path: a payload whose "data" came before "type".
TEST(NodeReadHeld, DataFirstPayloadAcceptsIndexesAndEmptyUnitObjects) {
    // The children have to be kept until `type` names the paragraph, and are then read by the held
    // rules, down to their own tags. So index 2 gives a text, and the empty object in
    // `{"bold":{}}` counts as null.
    auto read = VrtIrNode::from_json_value(
        J(R"({"data":[[2,"abc"],{"type":{"bold":{}},"data":{"type":"text","data":"x"}}],"type":"paragraph"})"));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, para(nodes(text("abc"), VrtIrNode(node::Bold{child(text("x"))}))));
}

// Both routes get the same child of a paragraph, and the two error columns show where they part.
// Index 2 and an empty unit object read on the held route alone; an array with a third value fails
// on both, in different words; a heading given as an array fails alike.
TEST(NodeReadHeld, DifferencesFromTheDirectPath) {
    struct Case {
        const char* inner;
        const char* direct_error;  // null: reads
        const char* held_error;    // null: reads
    };
    // The held index range stops short of 27, the number of kinds: 27 is an invalid value, while
    // -1 and 2.0 aren't taken for indexes at all and fail as identifiers.
    const Case cases[] = {
        {R"([2,"abc"])", "invalid type: integer `2`, expected variant identifier", nullptr},
        {R"([27,"abc"])", "invalid type: integer `27`, expected variant identifier",
         "invalid value: integer `27`, expected variant index 0 <= i < 27"},
        {R"([-1,"abc"])", "invalid type: integer `-1`, expected variant identifier",
         "invalid type: integer `-1`, expected variant identifier"},
        {R"([2.0,"abc"])", "invalid type: floating point `2.0`, expected variant identifier",
         "invalid type: floating point `2.0`, expected variant identifier"},
        {R"({"type":{"bold":{}},"data":{"type":"text","data":"x"}})", "invalid type: map, expected unit", nullptr},
        {R"({"type":{"bold":{"a":1}},"data":{"type":"text","data":"x"}})", "invalid type: map, expected unit",
         "invalid type: map, expected unit"},
        {R"(["text","abc",1])", "invalid length 3, expected fewer elements in array",
         "invalid length 3, expected 2 elements in sequence"},
        {R"({"type":"block","data":{"feature":{"Ruby":{}},"children":[]}})", "invalid type: map, expected unit",
         nullptr},
        {R"({"type":"heading","data":[1,[]]})", "invalid type: sequence, expected struct variant VrtIrNode::Heading",
         "invalid type: sequence, expected struct variant VrtIrNode::Heading"},
        {R"({"type":"rule","data":{}})", "invalid type: map, expected unit variant VrtIrNode::Rule",
         "invalid type: map, expected unit variant VrtIrNode::Rule"},
    };
    for (const auto& c : cases) {
        // The two texts differ in nothing but the place of `type`, so a difference in outcome
        // comes from the key order.
        const std::string direct = std::string(R"({"type":"paragraph","data":[)") + c.inner + "]}";
        const std::string held = std::string(R"({"data":[)") + c.inner + R"(],"type":"paragraph"})";
        for (auto [input, error] : {std::pair{direct, c.direct_error}, std::pair{held, c.held_error}}) {
            auto read = VrtIrNode::from_json_value(J(input));
            if (error) {
                ASSERT_FALSE(read) << input;
                EXPECT_EQ(read.error(), error) << input;
            } else {
                // A null expectation checks that the read succeeds, not which node comes out; the
                // other held tests compare values.
                EXPECT_TRUE(read) << input << ": " << read.error();
            }
        }
    }
}

// These entry points apply the held rules without an enclosing data-first object: index 4 is
// `bold`, and the empty object in the child's tag is accepted.
TEST(NodeReadHeld, PublicHeldReadersMatchTheDataFirstPath) {
    auto node = VrtIrNode::from_held(J(R"([4,{"type":{"text":{}},"data":"x"}])"));
    ASSERT_TRUE(node) << node.error();
    EXPECT_EQ(*node, VrtIrNode(node::Bold{child(text("x"))}));
    // payload_from_held is told the kind, so the JSON is the bare payload with no tag: a list with
    // one element in array form. Its attributes and node can be read, and the extra 0 makes three
    // values where two belong.
    auto payload = VrtIrNode::payload_from_held(
        NodeKind::Root, J(R"([[{"id":"0190f0a2-3b4c-7d5e-8f60-718293a4b5c6"},["rule",null],0]])"));
    ASSERT_FALSE(payload);
    EXPECT_EQ(payload.error(), "invalid length 3, expected 2 elements in sequence");
}

TEST(NodeReadHeld, ElementArrayTooLongDependsOnTheRootKeyOrder) {
    // One element in array form, attributes then node, with a third value too many. The wording of
    // the error shows which route the elements took, which follows from the key order of the root
    // around them.
    const std::string item = std::string(R"([{"id":")") + ID + R"("},{"type":"rule"},true])";
    auto type_first = VrtIrNode::from_json_value(J(R"({"type":"root","data":[)" + item + "]}"));
    auto data_first = VrtIrNode::from_json_value(J(R"({"data":[)" + item + R"(],"type":"root"})"));
    ASSERT_FALSE(type_first);
    ASSERT_FALSE(data_first);
    EXPECT_EQ(type_first.error(), "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(data_first.error(), "invalid length 3, expected 2 elements in sequence");
}

// Neither input has attributes, so the elements get fresh ids and the roots can't be compared as
// wholes; the nodes are compared by themselves and the ids must differ.
TEST(NodeRead, DataFirstRootReadsLikeTypeFirst) {
    auto a = VrtIrNode::from_json_value(J(R"({"data":[{"node":{"type":"rule"}}],"type":"root"})"));
    auto b = VrtIrNode::from_json_value(J(R"({"type":"root","data":[{"node":{"type":"rule"}}]})"));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->as<node::Root>()->elements.size(), 1u);
    EXPECT_EQ(a->as<node::Root>()->elements[0].node, VrtIrNode(node::Rule{}));
    EXPECT_EQ(b->as<node::Root>()->elements[0].node, VrtIrNode(node::Rule{}));
    EXPECT_NE(a->as<node::Root>()->elements[0].attributes.id, b->as<node::Root>()->elements[0].attributes.id);
}

class ElementReadError : public testing::TestWithParam<ErrorCase> {};

TEST_P(ElementReadError, FailsWithTheReaderText) {
    auto read = VrtIrElement::from_json_value(J(GetParam().input));
    ASSERT_FALSE(read.has_value()) << GetParam().input;
    EXPECT_EQ(read.error(), GetParam().error);
}

// In array form the length reported is the position of the first required value that is lacking.
// `[]` as an element reports 1, since the attributes at 0 may be absent but the node at 1 may not;
// `[]` as attributes reports 0, since the id is required. Absent isn't the same as null: `extra`
// and `attributes` may be left out, yet null for either is a type error. The id parser counts
// characters from 1, so `zz` fails at 1.
INSTANTIATE_TEST_SUITE_P(
    Elements, ElementReadError,
    testing::Values(
        ErrorCase{R"({"attributes":{"id":"0190f0a2-3b4c-7d5e-8f60-718293a4b5c6"}})", "missing field `node`"},
        ErrorCase{R"({})", "missing field `node`"},
        ErrorCase{R"({"attributes":null,"node":{"type":"rule"}})",
                  "invalid type: null, expected struct VrtIrAttributes"},
        ErrorCase{R"({"attributes":{"extra":{}},"node":{"type":"rule"}})", "missing field `id`"},
        ErrorCase{R"({"attributes":{"id":5},"node":{"type":"rule"}})",
                  "invalid type: integer `5`, expected a formatted UUID string"},
        ErrorCase{R"({"attributes":{"id":"","extra":{}},"node":{"type":"rule"}})",
                  "UUID parsing failed: invalid length: expected length 32 for simple format, found 0"},
        ErrorCase{
            R"({"attributes":{"id":"0190f0a2-3b4c-7d5e-8f60-718293a4b5c6","extra":{"a":1}},"node":{"type":"rule"}})",
            "invalid type: integer `1`, expected a string"},
        ErrorCase{R"({"attributes":{"id":"0190f0a2-3b4c-7d5e-8f60-718293a4b5c6","extra":null},"node":{"type":"rule"}})",
                  "invalid type: null, expected a map"},
        ErrorCase{R"({"attributes":{"id":"0190f0a2-3b4c-7d5e-8f60-718293a4b5c6","extra":[]},"node":{"type":"rule"}})",
                  "invalid type: sequence, expected a map"},
        ErrorCase{R"([])", "invalid length 1, expected struct VrtIrElement with 2 elements"},
        ErrorCase{R"([{"id":"0190f0a2-3b4c-7d5e-8f60-718293a4b5c6"}])",
                  "invalid length 1, expected struct VrtIrElement with 2 elements"},
        ErrorCase{R"([[],{"type":"rule"}])", "invalid length 0, expected struct VrtIrAttributes with 2 elements"},
        ErrorCase{R"([["0190f0a2-3b4c-7d5e-8f60-718293a4b5c6",{},1],{"type":"rule"}])",
                  "invalid length 3, expected fewer elements in array"},
        ErrorCase{R"([{"id":"0190f0a2-3b4c-7d5e-8f60-718293a4b5c6"},{"type":"rule"},null])",
                  "invalid length 3, expected fewer elements in array"},
        ErrorCase{R"("x")", "invalid type: string \"x\", expected struct VrtIrElement"},
        ErrorCase{R"(5)", "invalid type: integer `5`, expected struct VrtIrElement"},
        ErrorCase{R"({"attributes":true,"node":{"type":"rule"}})",
                  "invalid type: boolean `true`, expected struct VrtIrAttributes"},
        // A failure deep down reads as the innermost failure, without a path.
        ErrorCase{
            R"({"node":{"type":"root","data":[{"node":{"type":"rule"}},{"node":{"type":"rule"}},{"attributes":{"id":"zz"},"node":{"type":"rule"}}]}})",
            "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by "
            "[0-9a-fA-F-], found `z` at 1"}));

// The id is drawn during the read, so reading the same text twice gives different ids. Code that
// compares elements read without attributes can't expect the id to repeat.
TEST(ElementRead, MissingAttributesDrawAFreshIdEachTime) {
    auto a = VrtIrElement::from_json_value(J(R"({"node":{"type":"rule"}})"));
    auto b = VrtIrElement::from_json_value(J(R"({"node":{"type":"rule"}})"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->node, VrtIrNode(node::Rule{}));
    EXPECT_EQ(a->attributes.id.version(), 7);
    EXPECT_TRUE(a->attributes.extra.empty());
    EXPECT_NE(a->attributes.id, b->attributes.id);
}

// The unknown `whatever` holds a `node` of 5, which would be an error if it were taken for the
// element's own; it is skipped whole.
TEST(ElementRead, KeyOrderDoesNotMatterAndOtherKeysAreIgnored) {
    auto read = VrtIrElement::from_json_value(
        J(std::string(R"({"node":{"type":"rule"},"attributes":{"id":")") + ID + R"("},"whatever":{"node":5}})"));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->attributes.id.to_string(), ID);
    EXPECT_TRUE(read->attributes.extra.empty());
}

TEST(ElementRead, ArrayFormsReadLikeObjects) {
    auto read = VrtIrElement::from_json_value(
        J(std::string(R"([{"id":")") + ID + R"(","extra":{"a":"1","b":""}},["text","x"]])"));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->attributes.extra, (std::map<std::string, std::string>{{"a", "1"}, {"b", ""}}));
    EXPECT_EQ(read->node, text("x"));
    // Attributes as an array of one: `extra` is optional at the end, and leaving it out gives an
    // empty map.
    auto short_attributes = VrtIrElement::from_json_value(J(std::string(R"([[")") + ID + R"("],{"type":"rule"}])"));
    ASSERT_TRUE(short_attributes) << short_attributes.error();
    EXPECT_TRUE(short_attributes->attributes.extra.empty());
}

// The held route describes an array that is too long by the 2 elements it wants, where the direct
// route asks for fewer elements.
TEST(AttributesRead, HeldArrayTooLong) {
    auto read = VrtIrAttributes::from_held(J(std::string(R"([")") + ID + R"(",{},1])"));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "invalid length 3, expected 2 elements in sequence");
    // The node is given as index 17, `rule`, which the held rules accept, so the failure that
    // shows is the third value.
    auto element = VrtIrElement::from_held(J(std::string(R"([{"id":")") + ID + R"("},[17,null],1])"));
    ASSERT_FALSE(element);
    EXPECT_EQ(element.error(), "invalid length 3, expected 2 elements in sequence");
}

}  // namespace
