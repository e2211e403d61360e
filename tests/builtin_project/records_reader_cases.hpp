// Table-driven error checks shared by the record reader tests.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "json/parse.hpp"

namespace records_test {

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
