/*
 * Checks parse_uuid_text from both sides: several spellings of one id must parse to the same
 * lowercase hyphenated text, and malformed inputs must yield an exact error message. Both tests
 * walk a table and attach the input to each assertion, so a failure shows which row broke.
 */
#include <gtest/gtest.h>

#include "model/uuid_text.hpp"

namespace {

using model::parse_uuid_text;

TEST(UuidText, EveryFormGivesTheSameId) {
    const std::string canonical = "0190f0a2-3b4c-7d5e-8f60-718293a4b5c6";
    for (const char* form : {"0190f0a2-3b4c-7d5e-8f60-718293a4b5c6", "0190F0A2-3B4C-7D5E-8F60-718293A4B5C6",
                             "0190f0a23b4c7d5e8f60718293a4b5c6", "{0190f0a2-3b4c-7d5e-8f60-718293a4b5c6}",
                             "urn:uuid:0190f0a2-3B4C-7d5e-8f60-718293a4b5c6"}) {
        auto id = parse_uuid_text(form);
        // Stops the test before id is dereferenced below; error() is evaluated only when the
        // assertion fails.
        ASSERT_TRUE(id) << form << ": " << id.error();
        EXPECT_EQ(id->to_string(), canonical) << form;
    }
    auto zero = parse_uuid_text("00000000-0000-0000-0000-000000000000");
    ASSERT_TRUE(zero);
}

TEST(UuidText, FailuresNameTheFirstProblem) {
    struct Case {
        const char* text;
        const char* reason;
    };
    // Rows pin the order of checks. A bad character wins over any count or length problem, and its
    // position counts characters from 1, including an opening brace, so `g` moves from 5 to 6.
    // Text without hyphens, braces or prefix is measured against 32 digits; otherwise the group
    // count is checked before group lengths. Thus 32 digits in braces are one group, and a
    // trailing hyphen adds an empty sixth. Groups are numbered from 0 and the first wrong one is
    // reported: 7 and 5 digits in groups 0 and 1 name group 0.
    const Case cases[] = {
        {"", "invalid length: expected length 32 for simple format, found 0"},
        {"0190f0a2", "invalid length: expected length 32 for simple format, found 8"},
        {"0190g0a2-3b4c-7d5e-8f60-718293a4b5c6",
         "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], "
         "found `g` at 5"},
        {"{0190g0a2-3b4c-7d5e-8f60-718293a4b5c6}",
         "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], "
         "found `g` at 6"},
        {"0190f0a2-3b4c-7d5e-8f60-718293a4b5cあ",
         "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], "
         "found `あ` at 36"},
        {"URN:UUID:0190f0a2-3b4c-7d5e-8f60-718293a4b5c6",
         "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], "
         "found `U` at 1"},
        {"{}", "invalid group count: expected 5, found 1"},
        {"urn:uuid:", "invalid group count: expected 5, found 1"},
        {"0190f0a2-3b4c-7d5e-8f60", "invalid group count: expected 5, found 4"},
        {"{0190f0a23b4c7d5e8f60718293a4b5c6}", "invalid group count: expected 5, found 1"},
        {"0190f0a2-3b4c-7d5e-8f60-718293a4b5c6-", "invalid group count: expected 5, found 6"},
        {"0190f0a-23b4c-7d5e-8f60-718293a4b5c6", "invalid group length in group 0: expected 8, found 7"},
        {"0190f0a2-3b4-c7d5e-8f60-718293a4b5c6", "invalid group length in group 1: expected 4, found 3"},
        {"0190f0a2-3b4c-7d5e-8f6-0718293a4b5c6", "invalid group length in group 3: expected 4, found 3"},
        {"0190f0a2-3b4c-7d5e-8f60-718293a4b5c", "invalid group length in group 4: expected 12, found 11"},
        {"0190f0a2-3b4c-7d5e-8f60-718293a4b5c6a", "invalid group length in group 4: expected 12, found 13"},
    };
    for (const auto& c : cases) {
        auto id = parse_uuid_text(c.text);
        ASSERT_FALSE(id) << c.text;
        // The table omits the prefix that every message shares.
        EXPECT_EQ(id.error(), std::string("UUID parsing failed: ") + c.reason) << c.text;
    }
}

}  // namespace
