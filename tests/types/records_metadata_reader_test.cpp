/*
 * Checks how a ProjectMetadata is read from JSON, once from text and once from an already parsed
 * value. Both readers take an object with named members or an array with the fields in declaration
 * order, and they must give equal records. The error table runs through the shared expect_errors,
 * which matches the text reader's message up to " at line " and the value reader's message
 * exactly. Exact line and column are then checked for the text reader alone.
 */
#include "types/project_metadata.hpp"

#include <gtest/gtest.h>

#include "json/parse.hpp"
#include "json/value.hpp"
#include "records_reader_cases.hpp"

using records_test::ErrorCase;
using records_test::Form;
using types::ProjectMetadata;

namespace {

// Six different one-letter values in declaration order (id, software, version, name, created_at,
// updated_at), so two swapped fields cannot compare equal.
const ProjectMetadata ALPHABET{"a", "b", "c", "d", "e", "f"};

// Plain functions with one parameter type each, so that expect_errors can take them as arguments
// and call both readers in the same way.
Result<ProjectMetadata> read_metadata_text(std::string_view text) { return ProjectMetadata::from_json(text); }
Result<ProjectMetadata> read_metadata_value(json::Value value) { return ProjectMetadata::from_value(std::move(value)); }

}  // namespace

TEST(ProjectMetadataReader, ReadsBothFormsAlike) {
    // The second input holds "ID":5 beside "id":"a". Names match by letter case, so "ID" is an
    // unknown member and its integer is skipped instead of failing as a non-string. The third
    // input has no names and relies on position alone.
    const char* inputs[] = {
        R"({"id":"a","software":"b","version":"c","name":"d","created_at":"e","updated_at":"f"})",
        // Any order, unknown members of any shape, any white space.
        "\n\t {\r\n \"updated_at\" : \"f\", \"theme\": {\"dark\": [1, {\"x\": null}]}, \"name\":\"d\",\n"
        "\"created_at\":\"e\",\"version\":\"c\",\"ID\":5,\"software\":\"b\",\"id\":\"a\"}  \n",
        R"(["a","b","c","d","e","f"])",
    };
    for (const char* input : inputs) {
        EXPECT_EQ(read_metadata_text(input), ALPHABET) << input;
        EXPECT_EQ(read_metadata_value(*json::parse(input)), ALPHABET) << input;
    }
}

TEST(ProjectMetadataReader, UnknownMembersAreNotWrittenBack) {
    // The record keeps no trace of "theme", so reading a file and writing it back drops members
    // that the type does not know.
    auto record = read_metadata_text(R"({"id":"a","software":"b","version":"c","name":"d","created_at":"e",)"
                                     R"("updated_at":"f","theme":{"dark":true}})");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->to_compact_json(),
              R"({"id":"a","software":"b","version":"c","name":"d","created_at":"e","updated_at":"f"})");
}

TEST(ProjectMetadataReader, RoundTripsJapaneseAndEscapes) {
    // The name mixes multi-byte text with a newline, a tab, quotes, a backslash and a raw control
    // byte, so the trip back works only if the writer's escapes and the reader's unescaping agree.
    ProjectMetadata record{"0193b7e2-5c1a-7f04-8d2e-6a1f0c9b4d37", "ostrel-novelist",           "0.1.0",
                           "長編「第一稿」\n\t\"引用\"\\ \x01",    "2025-03-01T09:30:12+09:00", "x"};
    EXPECT_EQ(read_metadata_text(record.to_json()), record);
    EXPECT_EQ(read_metadata_text(record.to_compact_json()), record);
    EXPECT_NE(record.to_json().find("長編「第一稿」"), std::string::npos);
}

TEST(ProjectMetadataReader, Errors) {
    // Completes an object whose opening and "id" member the case supplies, so it starts with a
    // comma and ends with the closing brace.
    const std::string valid_tail = R"(,"software":"b","version":"c","name":"d","created_at":"e","updated_at":"f"})";
    // The messages leave out the position. Some cases fix which error wins: {"id":false} reports
    // the bad value although five fields are absent, and a repeated "software" is reported
    // although later fields are missing. When several fields are absent, the first in declaration
    // order is named: with software and name both missing, the answer is `software`.
    const ErrorCase cases[] = {
        {"integer", "5", "invalid type: integer `5`, expected struct ProjectMetadata"},
        {"negative", "-5", "invalid type: integer `-5`, expected struct ProjectMetadata"},
        {"float", "1.5", "invalid type: floating point `1.5`, expected struct ProjectMetadata"},
        {"string", R"("abc")", "invalid type: string \"abc\", expected struct ProjectMetadata"},
        {"null", "null", "invalid type: null, expected struct ProjectMetadata"},
        {"boolean", "true", "invalid type: boolean `true`, expected struct ProjectMetadata"},
        {"empty object", "{}", "missing field `id`"},
        {"no created_at", R"({"id":"a","software":"b","version":"c","name":"d","updated_at":"f"})",
         "missing field `created_at`"},
        {"first absent in declaration order", R"({"updated_at":"f","created_at":"e","version":"c","id":"a"})",
         "missing field `software`"},
        {"keys match letter case", R"({"ID":"a")" + valid_tail, "missing field `id`"},
        {"null name", R"({"id":"a","software":"b","version":"c","name":null,"created_at":"e","updated_at":"f"})",
         "invalid type: null, expected a string"},
        {"integer version", R"({"id":"a","software":"b","version":1,"name":"d","created_at":"e","updated_at":"f"})",
         "invalid type: integer `1`, expected a string"},
        {"float id", R"({"id":2.0)" + valid_tail, "invalid type: floating point `2.0`, expected a string"},
        {"sequence id", R"({"id":[])" + valid_tail, "invalid type: sequence, expected a string"},
        {"map id", R"({"id":{})" + valid_tail, "invalid type: map, expected a string"},
        {"bad value before a missing key", R"({"id":false})", "invalid type: boolean `false`, expected a string"},
        {"empty array", "[]", "invalid length 0, expected struct ProjectMetadata with 6 elements"},
        {"short array", R"(["a","b"])", "invalid length 2, expected struct ProjectMetadata with 6 elements"},
        {"five elements", R"(["a","b","c","d","e"])",
         "invalid length 5, expected struct ProjectMetadata with 6 elements"},
        {"array element kind", R"(["a",1,"c","d","e","f"])", "invalid type: integer `1`, expected a string"},
        {"duplicate id", R"({"id":"a","id":"b")" + valid_tail, "duplicate field `id`", Form::TextOnly},
        {"duplicate equal values", R"({"id":"a","software":"b","software":"b"})", "duplicate field `software`",
         Form::TextOnly},
        {"long array (value)", R"(["a","b","c","d","e","f","g"])", "invalid length 7, expected fewer elements in array",
         Form::ValueOnly},
        {"long array (text)", R"(["a","b","c","d","e","f","g"])", "trailing characters", Form::TextOnly},
        {"trailing text", R"({"id":"a")" + valid_tail + " x", "trailing characters", Form::TextOnly},
        {"second value", R"(["a","b","c","d","e","f"] [])", "trailing characters", Form::TextOnly},
        {"unterminated", R"({"id":"a")", "EOF while parsing an object", Form::TextOnly},
        {"empty text", "", "EOF while parsing a value", Form::TextOnly},
    };
    records_test::expect_errors(cases, read_metadata_text, read_metadata_value);
}

TEST(ProjectMetadataReader, TextErrorsCarryThePosition) {
    // Columns count from 1 and point at where reading stopped. A missing field is reported at the
    // closing brace, the 10th character of {"id":"a"}. A duplicate is reported at the closing
    // quote of the second key, column 16. The over-long array fails at column 26, the opening
    // quote of "g", since the reader expected the array to end after six elements.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"id":"a"})", "missing field `software` at line 1 column 10"},
        {"{\n  \"version\": 1\n}", "invalid type: integer `1`, expected a string at line 2 column 14"},
        {R"({"id": "a", "id": "b"})", "duplicate field `id` at line 1 column 16"},
        {R"(["a","b"])", "invalid length 2, expected struct ProjectMetadata with 6 elements at line 1 column 9"},
        {R"(["a","b","c","d","e","f","g"])", "trailing characters at line 1 column 26"},
        {"5", "invalid type: integer `5`, expected struct ProjectMetadata at line 1 column 1"},
    };
    for (const auto& [input, error] : cases) {
        auto result = ProjectMetadata::from_json(input);
        // Stops the test when a read succeeds, because the next line needs a result that holds an
        // error.
        ASSERT_FALSE(result.has_value()) << input;
        EXPECT_EQ(result.error(), error) << input;
    }
}
