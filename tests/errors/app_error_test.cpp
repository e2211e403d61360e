/*
 * Checks the JSON list of error codes, the reading of a code from JSON, and the texts an AppError
 * gives. Each code has a number, a label made of "E" and that number, and a member name. The list
 * holds all three, reading accepts the name alone, and the display and dialog texts show the
 * label.
 */
#include "errors/app_error.hpp"

#include <gtest/gtest.h>

#include "json/value.hpp"

using errors::AppError;
using errors::ErrorCode;

TEST(ErrorCode, ListingHoldsTheTenRowsInOrder) {
    const auto rows = errors::error_code_list();
    EXPECT_EQ(rows.dump(), R"([{"code":1001,"label":"E1001","tag":"ProjectNotFound"},)"
                           R"({"code":1002,"label":"E1002","tag":"ProjectAlreadyExists"},)"
                           R"({"code":1003,"label":"E1003","tag":"InvalidProjectFormat"},)"
                           R"({"code":1004,"label":"E1004","tag":"ProjectLocked"},)"
                           R"({"code":2001,"label":"E2001","tag":"FileNotFound"},)"
                           R"({"code":2002,"label":"E2002","tag":"PermissionDenied"},)"
                           R"({"code":2003,"label":"E2003","tag":"DiskFull"},)"
                           R"({"code":2004,"label":"E2004","tag":"IoError"},)"
                           R"({"code":9001,"label":"E9001","tag":"InternalError"},)"
                           R"({"code":9999,"label":"E9999","tag":"UnknownError"}])");
    EXPECT_EQ(errors::error_code_list(), rows);
    // A signed and an unsigned 1001 dump to the same text, so the comparison above cannot tell
    // them apart and the kind of number is checked here.
    EXPECT_TRUE(rows[0]["code"].is_number_unsigned());
}

TEST(ErrorCode, ReadsMemberNamesOnly) {
    EXPECT_EQ(errors::read_error_code(json::Value("IoError")).value(), ErrorCode::IoError);
    // A name may also come as the key of an object whose value is null. With a string as the
    // value, as in the last rejected row, the message is about that value and not the name.
    EXPECT_EQ(errors::read_error_code(json::Value::parse(R"({"ProjectLocked":null})")).value(),
              ErrorCode::ProjectLocked);
    const std::string expected_names =
        "one of `ProjectNotFound`, `ProjectAlreadyExists`, `InvalidProjectFormat`, `ProjectLocked`, "
        "`FileNotFound`, `PermissionDenied`, `DiskFull`, `IoError`, `InternalError`, `UnknownError`";
    // The inputs are JSON text, so 2004 is an integer and "E2004" a string. Labels, numbers and
    // names in another letter case are all refused.
    const std::vector<std::pair<std::string, std::string>> rejected{
        {R"("E2004")", "unknown variant `E2004`, expected " + expected_names},
        {R"("ioerror")", "unknown variant `ioerror`, expected " + expected_names},
        {"2004", "invalid type: integer `2004`, expected string or map"},
        {"null", "invalid type: null, expected string or map"},
        {R"({"IoError":"x"})", R"(invalid type: string "x", expected unit)"},
    };
    for (const auto& [input, message] : rejected) {
        auto result = errors::read_error_code(json::Value::parse(input));
        // error() may only be read on a failed result, so an accepted input ends the test here.
        ASSERT_FALSE(result.has_value()) << input;
        EXPECT_EQ(result.error(), message);
    }
}

TEST(AppError, DisplayDebugAndDialogForms) {
    const AppError locked{ErrorCode::ProjectLocked, "The project is open elsewhere"};
    EXPECT_EQ(locked.display(), "[E1004] The project is open elsewhere");
    EXPECT_EQ(fmt::format("{}", locked), "[E1004] The project is open elsewhere");
    EXPECT_EQ(locked.dialog_title(), "Error [E1004]");
    EXPECT_EQ(locked.dialog_text(), "The project is open elsewhere\n\n(Code: E1004)");
    EXPECT_EQ((AppError{ErrorCode::IoError, ""}).dialog_text(), "\n\n(Code: E2004)");
    // The debug form gives the member name where the display form gives the label, and it escapes
    // the quotes, backslash, line end and tab of the message.
    EXPECT_EQ((AppError{ErrorCode::FileNotFound, "say \"hi\"\\\n\tend"}).debug(),
              R"(AppError { code: FileNotFound, message: "say \"hi\"\\\n\tend" })");
}
