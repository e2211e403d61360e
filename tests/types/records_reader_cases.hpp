// What the record reader tests share: reading one input both ways, and table-driven error checks.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include <gtest/gtest.h>

#include "json/parse.hpp"

namespace records_test {

// Reads `input` as text and as a parsed value: both must succeed with equal records, and with
// equal `views` of them (a view maps a record to a comparable form, such as its written text).
// Answers the record read from the text, or a default record when either read fails.
template <class FromText, class FromValue, class... Views>
auto read_both(const std::string& input, FromText from_text, FromValue from_value, Views... views) {
    auto from_text_result = from_text(input);
    auto from_value_result = from_value(*json::parse(input));
    using Record = std::remove_cvref_t<decltype(*from_text_result)>;
    EXPECT_TRUE(from_text_result.has_value()) << input << ": " << from_text_result.error();
    EXPECT_TRUE(from_value_result.has_value()) << input << ": " << from_value_result.error();
    if (!from_text_result || !from_value_result) return Record{};
    EXPECT_EQ(*from_text_result, *from_value_result) << input;
    [[maybe_unused]] auto expect_same_view = [&](auto view) {
        EXPECT_EQ(view(*from_text_result), view(*from_value_result)) << input;
    };
    (expect_same_view(views), ...);
    return *from_text_result;
}

// Which readers a case applies to: a parsed value cannot hold a repeated key, and a
// text reader meets an over-long array as trailing characters.
enum class Form { Both, TextOnly, ValueOnly };

struct ErrorCase {
    const char* name;
    std::string input;
    std::string error;  // without the position
    Form form = Form::Both;
};

// The text reader's error is the message followed by its position; the value reader's
// is the message alone.
template <class FromText, class FromValue>
void expect_errors(std::span<const ErrorCase> cases, FromText from_text, FromValue from_value) {
    for (const auto& c : cases) {
        if (c.form != Form::ValueOnly) {
            auto result = from_text(c.input);
            if (result.has_value()) {
                ADD_FAILURE() << c.name << ": text read succeeded";
            } else {
                EXPECT_TRUE(result.error().starts_with(c.error + " at line ")) << c.name << ": " << result.error();
            }
        }
        if (c.form != Form::TextOnly) {
            auto value = json::parse(c.input);
            if (!value.has_value()) {
                ADD_FAILURE() << c.name << ": not JSON: " << value.error();
                continue;
            }
            auto result = from_value(std::move(*value));
            if (result.has_value()) {
                ADD_FAILURE() << c.name << ": value read succeeded";
            } else {
                EXPECT_EQ(result.error(), c.error) << c.name;
            }
        }
    }
}

}  // namespace records_test
