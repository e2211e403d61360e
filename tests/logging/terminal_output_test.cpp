/*
 * Covers the two halves of terminal handling: how a record becomes a coloured line, and how escape
 * sequences and control characters are taken out of text. The writer leaves the message as it is,
 * so a caller that needs plain text has to run the filter itself.
 */
#include "logging/terminal_control_filter.hpp"
#include "logging/terminal_writer.hpp"

#include <gtest/gtest.h>

using logging::CodedKind;
using logging::LogLevel;
using logging::LogRecord;
using logging::PlainKind;

// The flag before the level picks [VIEW] or [CORE]. A coded record shows level and number, a plain
// one [TMP] and its own tag. Only warnings (33) and errors (31) colour the message, yet each line
// ends with a reset, so colour set by a message can't run on into the next line.
TEST(TerminalWriter, ColoursEachPartOfTheLine) {
    struct Case {
        LogRecord record;
        std::string line;
    };
    const std::vector<Case> cases{
        {{"2026-12-15 09:30:00.123", "ready", CodedKind{"Logger", 0}, false, LogLevel::Info},
         "[2026-12-15 09:30:00.123] \x1b[35m[CORE]\x1b[0m \x1b[32m[INF000]\x1b[0m ready\x1b[0m\n"},
        {{"2026-12-15 09:30:00.123", "careful", CodedKind{"AppSystemStatus", 133}, false, LogLevel::Warn},
         "[2026-12-15 09:30:00.123] \x1b[35m[CORE]\x1b[0m \x1b[32m[WRN133]\x1b[0m \x1b[33mcareful\x1b[0m\n"},
        {{"2026-12-15 09:30:00.123", "broken", CodedKind{"UiError", 999}, true, LogLevel::Error},
         "[2026-12-15 09:30:00.123] \x1b[34m[VIEW]\x1b[0m \x1b[32m[ERR999]\x1b[0m \x1b[31mbroken\x1b[0m\n"},
        {{"2026-12-15 09:30:00.123", "plain", PlainKind{"Editor"}, true, LogLevel::Debug},
         "[2026-12-15 09:30:00.123] \x1b[34m[VIEW]\x1b[0m \x1b[33m[TMP]\x1b[0m\x1b[36m[Editor]\x1b[0m plain\x1b[0m\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(logging::TerminalWriter::format_line(c.record), c.line);
}

TEST(TerminalWriter, PrintsBothKindsWithMessagesUnchanged) {
    logging::TerminalWriter writer;
    EXPECT_TRUE(writer.accepts(CodedKind{"AppInfo", 113}));
    EXPECT_TRUE(writer.accepts(PlainKind{"Editor"}));
    ::testing::internal::CaptureStdout();
    // Tab, carriage return and bold are passed through here, while the filter tested below would
    // remove them.
    writer.write({"2026-12-15 09:30:00.123", "a\tb\r \x1b[1mbold\x1b[0m", PlainKind{"Editor"}, true, LogLevel::Info});
    writer.flush();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("a\tb\r \x1b[1mbold\x1b[0m"), std::string::npos);
}

// Of the control characters only the line feed survives. A sequence goes together with its
// parameters or its text, such as a window title, but the text between two link sequences stays.
// An unterminated title ends at the line feed, so the next line is not lost. Invalid or cut UTF-8
// becomes U+FFFD.
TEST(TerminalControlFilter, RemovesSequencesAndControlsKeepsText) {
    // Some literals are split because a hex escape takes in every hex digit that follows:
    // "\x07del" would read "de" as part of the number. The bytes c2 9b are U+009B, a one-character
    // form of ESC [, so the "31m" after it goes too.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain text", "plain text"},
        {"\x1b[31mred\x1b[0m", "red"},
        {"\x1b[38;5;208morange\x1b[m", "orange"},
        {"tab\tcr\rbell\x07"
         "del\x7f",
         "tabcrbelldel"},
        {"line\nfeed\n", "line\nfeed\n"},
        {"\x1b]0;window title\x07"
         "after",
         "after"},
        {"\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", "link"},
        {"\x1bP1$r0m\x1b\\dcs gone", "dcs gone"},
        {"\x1b(Bcharset", "charset"},
        {"\x1b"
         "7save\x1b"
         "8",
         "save"},
        {"\xc2\x9b"
         "31mc1 csi",
         "c1 csi"},
        {"\xc2\x85next line char", "next line char"},
        {"日本語の\x1b[1m原稿\x1b[0m", "日本語の原稿"},
        {"unterminated \x1b]title\nnext", "unterminated \nnext"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},
        {"cut \xe6\x97", "cut \xef\xbf\xbd"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(logging::strip_terminal_control(input), expected) << input;
}
