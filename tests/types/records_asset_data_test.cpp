/*
 * Pins down how an asset data request is read from JSON and how the response is written. Each
 * accepted input goes through two readers, one working on text and one on a parsed json::Value,
 * and both must give the same record. Rejected inputs sit in a table of exact messages that the
 * shared expect_errors helper runs against the two readers. The request type is a tagged union, so
 * most rows vary where its tag and content stand and what shape they have.
 */
#include "types/asset_data.hpp"

#include <gtest/gtest.h>

#include "json/parse.hpp"
#include "json/value.hpp"
#include "records_reader_cases.hpp"

using namespace types;
using records_test::ErrorCase;
using records_test::Form;
using Type = AssetRequestType;

namespace {

// Gives the text reader a plain function name, so that it can be called directly and also be
// handed to expect_errors.
Result<GetAssetDataRequest> read_text(std::string_view text) { return GetAssetDataRequest::from_json(text); }
// Takes the value by copy or move and passes it on with std::move, so the reader may consume it
// without touching the caller's object.
Result<GetAssetDataRequest> read_value(json::Value value) { return GetAssetDataRequest::from_value(std::move(value)); }

// The argument is pasted in as raw JSON, so a string needs its own quotes: with_type("5") gives a
// number, with_type(R"("Full")") a string.
std::string with_type(const std::string& request_type) {
    return R"({"asset_id":"a","request_type":)" + request_type + "}";
}

}  // namespace

TEST(GetAssetDataRequestReader, ReadsEveryMemberInEveryForm) {
    struct Case {
        std::string input;
        GetAssetDataRequest expected;
    };
    // The union is accepted as an object with `type` and `params` in either order, or as a
    // two-element array of name and content. The name itself may be a string or a one-key map
    // holding null. Full and Preview carry no content, so missing and null `params` mean the same
    // for them. Unknown members are skipped at each level, even between `params` and `type`. The
    // largest Partial row holds 2^64-1 and 2^32-1, the upper limits of offset and length.
    const Case cases[] = {
        {with_type(R"({"type":"Full"})"), {"a", {Type::Full{}}}},
        {with_type(R"({"type":"Full","params":null})"), {"a", {Type::Full{}}}},
        {with_type(R"({"params":null,"type":"Full"})"), {"a", {Type::Full{}}}},
        {with_type(R"({"type":"Preview"})"), {"a", {Type::Preview{}}}},
        {with_type(R"({"type":{"Preview":null}})"), {"a", {Type::Preview{}}}},
        {with_type(R"({"type":"Partial","params":{"offset":0,"length":65536}})"), {"a", {Type::Partial{0, 65536}}}},
        {with_type(R"({"params":{"length":10,"offset":5},"type":"Partial"})"), {"a", {Type::Partial{5, 10}}}},
        {with_type(R"({"type":"Partial","params":{"offset":18446744073709551615,"length":4294967295,"x":[1]}})"),
         {"a", {Type::Partial{18446744073709551615ull, 4294967295u}}}},
        {with_type(R"({"type":"SubPath","params":"images/cover.png"})"), {"a", {Type::SubPath{"images/cover.png"}}}},
        {with_type(R"({"type":{"SubPath":null},"params":"x"})"), {"a", {Type::SubPath{"x"}}}},
        {with_type(R"({"other":1,"params":"x","skip":{},"type":"SubPath","more":null})"), {"a", {Type::SubPath{"x"}}}},
        {with_type(R"(["Preview",null])"), {"a", {Type::Preview{}}}},
        {with_type(R"(["Partial",{"offset":1,"length":2}])"), {"a", {Type::Partial{1, 2}}}},
        {with_type(R"(["SubPath","y"])"), {"a", {Type::SubPath{"y"}}}},
        {R"(["a",["Preview",null]])", {"a", {Type::Preview{}}}},
        {R"({"request_type":{"type":"Full"},"cache":true,"asset_id":"b"})", {"b", {Type::Full{}}}},
    };
    for (const auto& c : cases) {
        auto from_text = read_text(c.input);
        // The assertion must come before the dereference below. Its message is evaluated only on
        // failure, so error() is not asked of a successful result.
        ASSERT_TRUE(from_text.has_value()) << c.input << ": " << from_text.error();
        EXPECT_EQ(*from_text, c.expected) << c.input;
        // The same text is parsed to a generic value first, which shows that the outcome does not
        // depend on the route taken.
        auto from_value = read_value(*json::parse(c.input));
        ASSERT_TRUE(from_value.has_value()) << c.input << ": " << from_value.error();
        EXPECT_EQ(*from_value, c.expected) << c.input;
    }
}

TEST(GetAssetDataRequestReader, Errors) {
    // Expected messages leave out the position that the text reader adds. Where several members
    // are missing, the first in declaration order is named: an empty Partial reports `offset`, not
    // `length`. A wrong JSON kind is an "invalid type", so 2.0 is refused for an integer although
    // it is whole. An integer out of range is an "invalid value": 4294967296 is one more than a
    // u32 holds, and -1 fits no unsigned type. Rows with repeated keys are marked TextOnly, and
    // rows where the text reader is not held to the same message are ValueOnly.
    const ErrorCase cases[] = {
        {"request integer", "5", "invalid type: integer `5`, expected struct GetAssetDataRequest"},
        {"request string", R"("a")", "invalid type: string \"a\", expected struct GetAssetDataRequest"},
        {"empty object", "{}", "missing field `asset_id`"},
        {"no request_type", R"({"asset_id":"a"})", "missing field `request_type`"},
        {"no asset_id", R"({"request_type":{"type":"Full"}})", "missing field `asset_id`"},
        {"empty array", "[]", "invalid length 0, expected struct GetAssetDataRequest with 2 elements"},
        {"array of one", R"(["a"])", "invalid length 1, expected struct GetAssetDataRequest with 2 elements"},
        {"array of three", R"(["a",["Full",null],1])", "invalid length 3, expected fewer elements in array",
         Form::ValueOnly},
        {"asset_id integer", R"({"asset_id":5,"request_type":{"type":"Full"}})",
         "invalid type: integer `5`, expected a string"},
        {"duplicate asset_id", R"({"asset_id":"a","asset_id":"a","request_type":{"type":"Full"}})",
         "duplicate field `asset_id`", Form::TextOnly},
        {"duplicate request_type", R"({"request_type":{"type":"Full"},"request_type":{"type":"Full"}})",
         "duplicate field `request_type`", Form::TextOnly},
        {"type integer", with_type("5"), "invalid type: integer `5`, expected adjacently tagged enum AssetRequestType"},
        {"type string", with_type(R"("Full")"),
         "invalid type: string \"Full\", expected adjacently tagged enum AssetRequestType"},
        {"type null", with_type("null"), "invalid type: null, expected adjacently tagged enum AssetRequestType"},
        {"empty tag array", with_type("[]"), "invalid length 0, expected adjacently tagged enum AssetRequestType"},
        {"tag array of one", with_type(R"(["Preview"])"),
         "invalid length 1, expected adjacently tagged enum AssetRequestType"},
        {"tag array of three", with_type(R"(["Full",null,1])"), "invalid length 3, expected fewer elements in array",
         Form::ValueOnly},
        {"tag array name integer", with_type("[1,null]"), "invalid type: integer `1`, expected variant identifier"},
        {"no type", with_type("{}"), "missing field `type`"},
        {"params without type", with_type(R"({"params":null})"), "missing field `type`"},
        {"Partial without params", with_type(R"({"type":"Partial"})"), "missing field `params`"},
        {"SubPath without params", with_type(R"({"type":"SubPath"})"), "missing field `params`"},
        {"lower-case name", with_type(R"({"type":"full"})"),
         "unknown variant `full`, expected one of `Full`, `Preview`, `Partial`, `SubPath`"},
        {"unknown name in array", with_type(R"(["Whole",null])"),
         "unknown variant `Whole`, expected one of `Full`, `Preview`, `Partial`, `SubPath`"},
        {"type integer value", with_type(R"({"type":7})"), "invalid type: integer `7`, expected string or map",
         Form::ValueOnly},
        {"type empty map", with_type(R"({"type":{}})"), "invalid value: map, expected map with a single key",
         Form::ValueOnly},
        {"type two-key map", with_type(R"({"type":{"Full":null,"Preview":null}})"),
         "invalid value: map, expected map with a single key", Form::ValueOnly},
        {"Full with content", with_type(R"({"type":"Full","params":5})"),
         "invalid type: integer `5`, expected unit variant AssetRequestType::Full"},
        {"Preview with content first", with_type(R"({"params":{},"type":"Preview"})"),
         "invalid type: map, expected unit variant AssetRequestType::Preview"},
        {"Full with content in array", with_type(R"(["Full",true])"),
         "invalid type: boolean `true`, expected unit variant AssetRequestType::Full"},
        {"Partial as array", with_type(R"({"type":"Partial","params":[5,10]})"),
         "invalid type: sequence, expected struct variant AssetRequestType::Partial"},
        {"Partial as string", with_type(R"({"type":"Partial","params":"5"})"),
         "invalid type: string \"5\", expected struct variant AssetRequestType::Partial"},
        {"Partial null", with_type(R"({"type":"Partial","params":null})"),
         "invalid type: null, expected struct variant AssetRequestType::Partial"},
        {"Partial without length", with_type(R"({"type":"Partial","params":{"offset":5}})"), "missing field `length`"},
        {"Partial empty", with_type(R"({"type":"Partial","params":{}})"), "missing field `offset`"},
        {"Partial without offset", with_type(R"({"params":{"length":5},"type":"Partial"})"), "missing field `offset`"},
        {"offset float", with_type(R"({"type":"Partial","params":{"offset":1.5,"length":1}})"),
         "invalid type: floating point `1.5`, expected u64"},
        {"offset whole float", with_type(R"({"type":"Partial","params":{"offset":2.0,"length":1}})"),
         "invalid type: floating point `2.0`, expected u64"},
        {"offset negative", with_type(R"({"type":"Partial","params":{"offset":-1,"length":1}})"),
         "invalid value: integer `-1`, expected u64"},
        {"offset string", with_type(R"({"type":"Partial","params":{"offset":"1","length":1}})"),
         "invalid type: string \"1\", expected u64"},
        {"length too large", with_type(R"({"type":"Partial","params":{"offset":0,"length":4294967296}})"),
         "invalid value: integer `4294967296`, expected u32"},
        {"length negative", with_type(R"({"type":"Partial","params":{"offset":0,"length":-2}})"),
         "invalid value: integer `-2`, expected u32"},
        {"length null", with_type(R"({"type":"Partial","params":{"offset":0,"length":null}})"),
         "invalid type: null, expected u32"},
        {"SubPath integer", with_type(R"({"type":"SubPath","params":5})"),
         "invalid type: integer `5`, expected a string"},
        {"SubPath content first", with_type(R"({"params":[],"type":"SubPath"})"),
         "invalid type: sequence, expected a string"},
        {"type after content", with_type(R"({"type":"Full","params":null,"type":"Full"})"), "duplicate field `type`",
         Form::TextOnly},
        {"type twice", with_type(R"({"type":"Full","type":"Preview"})"), "duplicate field `type`", Form::TextOnly},
        {"params after content", with_type(R"({"type":"SubPath","params":"x","params":"y"})"),
         "duplicate field `params`", Form::TextOnly},
        {"params twice before type", with_type(R"({"params":"x","params":"y","type":"SubPath"})"),
         "duplicate field `params`", Form::TextOnly},
        {"offset twice", with_type(R"({"type":"Partial","params":{"offset":1,"offset":1,"length":1}})"),
         "duplicate field `offset`", Form::TextOnly},
        {"length twice", with_type(R"({"type":"Partial","params":{"length":1,"offset":1,"length":1}})"),
         "duplicate field `length`", Form::TextOnly},
    };
    // One table serves both readers, so a changed message has to change in both or the row needs a
    // Form.
    records_test::expect_errors(cases, read_text, read_value);
}

TEST(GetAssetDataResponseWriter, EmptyFile) {
    // An unset total_size is written as null and empty data as [], so the three members are
    // present even for an empty file.
    EXPECT_EQ((GetAssetDataResponse{"image/svg+xml", {}, std::nullopt}).to_compact_json(),
              R"({"mime_type":"image/svg+xml","data":[],"total_size":null})");
    // Bytes are written as unsigned decimal numbers, not as text: 255 stays 255 and does not turn
    // into -1.
    EXPECT_EQ((GetAssetDataResponse{"image/gif", {0, 255}, 2}).to_compact_json(),
              R"({"mime_type":"image/gif","data":[0,255],"total_size":2})");
}
