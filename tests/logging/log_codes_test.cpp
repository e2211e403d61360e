/*
 * Pins the log codes, the log levels and the JSON form of flow log entries to fixed expectations.
 * Codes and levels are checked in both directions: out as number, name and formatted text, and in
 * from JSON, where a reader gives either a value or an error text that is compared word for word.
 * Entries are checked on their dumped text, so key order and number format count too. The tests
 * share no state and need no order.
 */
#include "json/value.hpp"
#include "log_codes/log_code.hpp"
#include "logging/types.hpp"

#include <gtest/gtest.h>

#include <set>

using log_codes::LogCode;

// Walks the list once, comparing each code with the one before it and looking its name up again,
// so name() and from_name() have to stay inverse to each other. Adding or removing a code means
// changing both counts of 105 here and the group counts in the next test.
TEST(LogCode, HasAllMembersInAscendingOrderWithUniqueNames) {
    const auto codes = log_codes::all_log_codes();
    // Stops the test on a wrong size, since front() and back() below need a list that is not
    // empty.
    ASSERT_EQ(codes.size(), 105u);
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (i > 0) {
            // Strictly less, so two members sharing a number fail here as well as two in the wrong
            // order.
            EXPECT_LT(log_codes::value(codes[i - 1]), log_codes::value(codes[i]));
        }
        // The set keeps views, not copies, so name() has to return text that outlives the loop. A
        // repeated name would leave the set smaller than 105.
        names.insert(log_codes::name(codes[i]));
        EXPECT_EQ(log_codes::from_name(log_codes::name(codes[i])), codes[i]);
    }
    EXPECT_EQ(names.size(), 105u);
    EXPECT_EQ(log_codes::value(codes.front()), 101u);
    EXPECT_EQ(log_codes::value(codes.back()), 999u);
}

// Integer division by 100 gives the group: 601 / 100 is 6, 999 / 100 is 9.
TEST(LogCode, GroupsHoldTheirMemberCounts) {
    std::map<std::uint32_t, int> per_hundred;
    for (auto code : log_codes::all_log_codes()) ++per_hundred[log_codes::value(code) / 100];
    // The counts add up to the 105 codes of the full list. Comparing the maps also compares their
    // keys, so a code in a group not named here, such as 2xx, fails the test.
    const std::map<std::uint32_t, int> expected{{1, 33}, {3, 18}, {4, 33}, {5, 6}, {6, 14}, {9, 1}};
    EXPECT_EQ(per_hundred, expected);
}

TEST(LogCode, DisplayIsTheMemberName) {
    const std::vector<std::pair<LogCode, std::string_view>> cases{
        {LogCode::ExpNotShell, "ExpNotShell"},         {LogCode::UiError, "UiError"},
        {LogCode::AppSystemStatus, "AppSystemStatus"}, {LogCode::UiBinderLoadFailed, "UiBinderLoadFailed"},
        {LogCode::StgInfoGeneric, "StgInfoGeneric"},   {LogCode::LfcLockFailed, "LfcLockFailed"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(fmt::format("{}", code), text);
        EXPECT_EQ(log_codes::name(code), text);
    }
    EXPECT_EQ(log_codes::value(LogCode::ExpNotShell), 510u);
    EXPECT_EQ(log_codes::value(LogCode::UiBinderLoadFailed), 601u);
    EXPECT_EQ(log_codes::value(LogCode::EditorMarkStripped), 503u);
    // "UiError" has 7 characters, so a width of 10 adds three blanks on the side the alignment
    // asks for. The formatter has to honour width and alignment, not just print the name.
    EXPECT_EQ(fmt::format("{:>10}|", LogCode::UiError), "   UiError|");
    EXPECT_EQ(fmt::format("{:<10}|", LogCode::UiError), "UiError   |");
}

TEST(LogCode, ReadsOptionalCodesFromJson) {
    // Null is a success that holds an empty optional, which is different from a failed read.
    EXPECT_EQ(log_codes::read_optional_log_code(json::Value(nullptr)).value(), std::nullopt);
    EXPECT_EQ(log_codes::read_optional_log_code(json::Value("UiBinderLoadFailed")).value(),
              LogCode::UiBinderLoadFailed);
    // A code may also come as a map whose single key is the name and whose value is null.
    EXPECT_EQ(log_codes::read_optional_log_code(json::Value::parse(R"({"UiError":null})")).value(), LogCode::UiError);
}

// 601 is the number of UiBinderLoadFailed, yet it is refused: only the name identifies a code in
// JSON. A map needs exactly one key, so both the empty one and the one with two keys get the same
// message.
TEST(LogCode, RejectsNumbersOtherCaseAndMalformedObjects) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"601", "invalid type: integer `601`, expected string or map"},
        {"true", "invalid type: boolean `true`, expected string or map"},
        {"[\"UiError\"]", "invalid type: sequence, expected string or map"},
        {"1.5", "invalid type: floating point `1.5`, expected string or map"},
        {"{}", "invalid value: map, expected map with a single key"},
        {R"({"UiError":null,"AppInfo":null})", "invalid value: map, expected map with a single key"},
        {R"({"UiError":1})", "invalid type: integer `1`, expected unit"},
    };
    for (const auto& [input, message] : cases) {
        // The inputs are parsed as JSON text, so "601" arrives as a number and not as a string.
        auto result = log_codes::read_optional_log_code(json::Value::parse(input));
        ASSERT_FALSE(result.has_value()) << input;
        EXPECT_EQ(result.error(), message) << input;
    }
    // Differs from an accepted name only in case. The message goes on to list the known names, of
    // which just the start and the end are compared.
    auto lower = log_codes::read_optional_log_code(json::Value("uibinderloadfailed"));
    ASSERT_FALSE(lower.has_value());
    EXPECT_TRUE(
        lower.error().starts_with("unknown variant `uibinderloadfailed`, expected one of `AppBenchmarkReport`, "))
        << lower.error();
    EXPECT_TRUE(lower.error().ends_with("`UiPickerRegisterFailed`, `UiError`")) << lower.error();
}

TEST(LogLevel, ReadsExactlyTheSeventeenSpellings) {
    using logging::LogLevel;
    // Warn has five spellings, because the long word is taken too, and the other four levels have
    // three each: 5 + 4 * 3 = 17.
    const std::vector<std::pair<std::string, LogLevel>> accepted{
        {"INFO", LogLevel::Info},   {"Info", LogLevel::Info},    {"info", LogLevel::Info},
        {"WARN", LogLevel::Warn},   {"Warn", LogLevel::Warn},    {"Warning", LogLevel::Warn},
        {"warn", LogLevel::Warn},   {"warning", LogLevel::Warn}, {"ERROR", LogLevel::Error},
        {"Error", LogLevel::Error}, {"error", LogLevel::Error},  {"DEBUG", LogLevel::Debug},
        {"Debug", LogLevel::Debug}, {"debug", LogLevel::Debug},  {"TRACE", LogLevel::Trace},
        {"Trace", LogLevel::Trace}, {"trace", LogLevel::Trace},
    };
    for (const auto& [text, level] : accepted) {
        EXPECT_EQ(logging::read_log_level(json::Value(text)).value(), level) << text;
    }
    EXPECT_EQ(logging::read_log_level(json::Value::parse(R"({"warning":null})")).value(), LogLevel::Warn);
    // Near misses: "WARNING" is refused although "Warning" and "warning" are accepted, so the
    // match is against the listed spellings and does not fold case.
    for (const char* text : {"WARNING", "Err", "information", "iNFO", ""}) {
        auto result = logging::read_log_level(json::Value(text));
        ASSERT_FALSE(result.has_value()) << text;
        EXPECT_EQ(result.error(), fmt::format("unknown variant `{}`, expected one of `INFO`, `Info`, `info`, `WARN`, "
                                              "`Warn`, `Warning`, `warn`, `warning`, `ERROR`, `Error`, `error`, "
                                              "`DEBUG`, `Debug`, `debug`, `TRACE`, `Trace`, `trace`",
                                              text));
    }
    // A level is required, so null is an error here, while the optional code reader takes it as no
    // code.
    EXPECT_EQ(logging::read_log_level(json::Value(nullptr)).error(), "invalid type: null, expected string or map");
}

// The numbers follow the declaration, not the severity: Debug (3) and Trace (4) come after Error
// (2), so comparing levels by number does not rank them.
TEST(LogLevel, NamesAndAbbreviations) {
    using logging::LogLevel;
    const std::vector<std::tuple<LogLevel, std::string_view, std::string_view, int>> cases{
        {LogLevel::Info, "Info", "INF", 0},   {LogLevel::Warn, "Warn", "WRN", 1},
        {LogLevel::Error, "Error", "ERR", 2}, {LogLevel::Debug, "Debug", "DBG", 3},
        {LogLevel::Trace, "Trace", "TRC", 4},
    };
    for (const auto& [level, name, abbreviation, value] : cases) {
        EXPECT_EQ(fmt::format("{}", level), name);
        EXPECT_EQ(logging::abbreviation(level), abbreviation);
        EXPECT_EQ(static_cast<int>(level), value);
    }
}

TEST(FlowLogEntry, JsonKeepsKeyOrderAndAFractionalTimestamp) {
    const logging::FlowLogEntry entry{1000.0, "ui_panel:Activity", "Aggregation task started"};
    EXPECT_EQ(logging::to_json(entry).dump(),
              R"({"timestamp_ms":1000.0,"fsm_id":"ui_panel:Activity","message":"Aggregation task started"})");
    EXPECT_EQ(logging::to_json(logging::FlowLogEntry{1734567890123.5, "a", "b"}).dump(),
              R"({"timestamp_ms":1734567890123.5,"fsm_id":"a","message":"b"})");
    // JSON has no way to write NaN, so the timestamp becomes null while the key stays in place.
    EXPECT_EQ(logging::to_json(logging::FlowLogEntry{std::nan(""), "a", "b"}).dump(),
              R"({"timestamp_ms":null,"fsm_id":"a","message":"b"})");
    EXPECT_EQ(logging::to_json(std::vector<logging::FlowLogEntry>{entry, {2.0, "x", "y"}}).dump(),
              R"([{"timestamp_ms":1000.0,"fsm_id":"ui_panel:Activity","message":"Aggregation task started"},)"
              R"({"timestamp_ms":2.0,"fsm_id":"x","message":"y"}])");
    // No entries still give an array, so a reader of the JSON need not handle null.
    EXPECT_EQ(logging::to_json(std::vector<logging::FlowLogEntry>{}).dump(), "[]");
}
