/*
 * Pins the exact text that command results turn into, as a JSON envelope or as plain text, and
 * which stream it goes to. A result is built with succeeded, failed or envelope_of, and the print
 * helper sends it through print_cli_output into two string streams, so output and error text are
 * compared separately. A small sample record supplies the data through to_value for JSON and
 * render_text for text. The last part checks the sort command's result in both forms, and that the
 * command itself refuses to run.
 */
#include "cli/output.hpp"
#include "cli/sort.hpp"
#include "migration/types.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "support/temp_dir.hpp"

namespace sample {

// A record shaped like the real ones: nested values, empty containers, Japanese text.
struct Report {
    std::string title;
    std::vector<int> counts;
    // Starts as an empty object, so a report that does not set it prints {} here and not null.
    json::Value extra = json::Value::object();

    // Members print in the order they are added here, so changing these lines changes the expected
    // JSON below.
    json::Value to_value() const {
        json::Value out = json::Value::object();
        out["title"] = title;
        out["counts"] = counts;
        out["extra"] = extra;
        return out;
    }
    // Writes the title only. That makes it plain in the text tests that the rendering came from
    // here and not from to_value.
    void render_text(std::ostream& out) const { out << "Title: " << title << "\n"; }
};

}  // namespace sample

namespace {

struct Printed {
    std::string out;
    std::string err;
};

// T is deduced from the envelope, so one helper serves any record that print_cli_output accepts.
template <class T>
Printed print(const cli::CliOutput<T>& output, bool json) {
    std::ostringstream out, err;
    cli::print_cli_output(output, json, out, err);
    return {out.str(), err.str()};
}

TEST(JsonEnvelope, SuccessIsPrettyWithNonAsciiUnescaped) {
    sample::Report report{"吾輩は猫である", {1, 2}};
    report.extra["empty_list"] = json::Value::array();
    // The key z is put before a on purpose: the output must keep insertion order, and sorted keys
    // would fail the comparison.
    report.extra["nested"] = {{"z", nullptr}, {"a", true}};
    const auto printed = print(cli::succeeded<sample::Report>("完了 \"quoted\"\tand\\", report), true);
    EXPECT_EQ(printed.out,
              "{\n"
              "  \"success\": true,\n"
              "  \"message\": \"完了 \\\"quoted\\\"\\tand\\\\\",\n"
              "  \"data\": {\n"
              "    \"title\": \"吾輩は猫である\",\n"
              "    \"counts\": [\n"
              "      1,\n"
              "      2\n"
              "    ],\n"
              "    \"extra\": {\n"
              "      \"empty_list\": [],\n"
              "      \"nested\": {\n"
              "        \"z\": null,\n"
              "        \"a\": true\n"
              "      }\n"
              "    }\n"
              "  },\n"
              "  \"error\": null\n"
              "}\n");
    EXPECT_EQ(printed.err, "");
}

// A failure keeps the same four members as a success, with null for the message and the data. The
// control character comes out as an escape while the Japanese text stays as it is.
TEST(JsonEnvelope, FailureHasAllFourMembers) {
    const auto printed = print(cli::envelope_of<sample::Report>(err("Error renaming node: 無い\u0001")), true);
    EXPECT_EQ(printed.out,
              "{\n  \"success\": false,\n  \"message\": null,\n  \"data\": null,\n"
              "  \"error\": \"Error renaming node: 無い\\u0001\"\n}\n");
    EXPECT_EQ(printed.err, "");
}

// The braces fill title and counts and leave extra at its default, so both kinds of empty
// container print closed on one line.
TEST(JsonEnvelope, AbsentMessageIsNull) {
    const auto printed = print(cli::succeeded<sample::Report>(std::nullopt, {"t", {}}), true);
    EXPECT_EQ(printed.out,
              "{\n  \"success\": true,\n  \"message\": null,\n  \"data\": {\n    \"title\": \"t\",\n"
              "    \"counts\": [],\n    \"extra\": {}\n  },\n  \"error\": null\n}\n");
}

TEST(TextEnvelope, MessageThenRendering) {
    const auto printed = print(cli::succeeded<sample::Report>("Done.", {"題", {}}), false);
    EXPECT_EQ(printed.out, "Done.\nTitle: 題\n");
    EXPECT_EQ(printed.err, "");
}

// Without a message the rendering starts at once, with no blank line in its place.
TEST(TextEnvelope, NoMessageLineWithoutMessage) {
    const auto printed = print(cli::succeeded<sample::Report>(std::nullopt, {"t", {}}), false);
    EXPECT_EQ(printed.out, "Title: t\n");
}

// Standard output stays empty on failure, so a caller that pipes it gets no error text mixed in.
TEST(TextEnvelope, FailureOnlyOnStderr) {
    const auto printed = print(cli::failed<sample::Report>("Could not acquire project lock: busy"), false);
    EXPECT_EQ(printed.out, "");
    EXPECT_EQ(printed.err, "Error: Could not acquire project lock: busy\n");
}

// The migration's own record prints through the envelope as it is.
static_assert(cli::CliRender<migration::MigrationResult>);
// Checked when compiling: a SortResult that lost a member the envelope needs would stop the build
// here.
static_assert(cli::CliRender<cli::sort::SortResult>);

// With no ids the text is empty, not "0 items"; three ids give the count 3. The JSON form lists
// the ids themselves.
TEST(SortResult, RendersCountOnlyWhenSomethingChanged) {
    std::ostringstream none, some;
    cli::sort::SortResult{}.render_text(none);
    cli::sort::SortResult{{"a", "b", "c"}}.render_text(some);
    EXPECT_EQ(none.str(), "");
    EXPECT_EQ(some.str(), "Updated sorting for 3 items.\n");
    EXPECT_EQ(cli::sort::SortResult{{"a"}}.to_value().dump(), R"({"updated_ids":["a"]})");
}

TEST(SortRun, AlwaysRefuses) {
    test_support::TempDir dir;
    const std::string project = (dir.path() / "project").string();
    const std::optional<std::string> none, some = "x";
    // Each option is tried absent and as "x", four pairs in all, and none may get past the
    // refusal. The project folder is never created, so the refusal cannot depend on it.
    for (const auto& order : {none, some})
        for (const auto& set : {none, some}) {
            auto outcome = cli::sort::run(project, order, set);
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error(), "The CLI 'sort' command is currently disabled during the binder refactoring.");
        }
}

}  // namespace
