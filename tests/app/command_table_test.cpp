// The assembled command table, row by row, against the page's generated table
// (ui/src/ipc/rows.gen.ts, which the ctest ipc_rows_table_is_current holds to `ov-ipc --rows`):
// every command the web UI can call, with its mode, its argument keys and types in resolution
// order, its services and whether its calls keep their order. A row lost (or a whole module's
// list left out of the assembly), given another mode or with its keys reordered fails here; a
// name listed twice stops the assembly itself.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/command_table.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"
#include "support/temp_dir.hpp"

namespace {

using ipc::Mode;
using enum Mode;
using Kind = ipc::Param::Kind;

// The generated table's rows by name: "export const rows = {...} as const;".
json::Value generated_rows() {
    const std::string text = test_support::read_file(std::string(OSTREL_SOURCE_DIR) + "/ui/src/ipc/rows.gen.ts");
    const auto from = text.find('{');
    const auto to = text.rfind(" as const;");
    if (from == std::string::npos || to == std::string::npos || to < from) return json::Value(nullptr);
    auto document = json::parse(std::string_view(text).substr(from, to - from));
    return document ? (*document)["commands"] : json::Value(nullptr);
}

// "name: String, path: String", the services and whether the row keeps order, as one line,
// so a failure shows the whole row at once.
std::string describe(const ipc::CommandRow& row) {
    std::string args;
    std::string services;
    for (const auto& p : row.params) {
        auto& to = p.kind == Kind::Service ? services : args;
        if (!to.empty()) to += ", ";
        to += p.kind == Kind::Service ? std::string(p.name) : fmt::format("{}: {}", p.name, ipc::name(p.type));
    }
    return fmt::format("{} ({}) services {}{}", row.mode == Sync ? "sync" : "async", args, services,
                       row.order_key ? ", ordered" : "");
}

std::string describe(const json::Value& row) {
    std::string args;
    std::string services;
    for (const auto& a : row["args"]) {
        if (!args.empty()) args += ", ";
        args += fmt::format("{}: {}", a[0].get<std::string>(), a[1].get<std::string>());
    }
    for (const auto& name : row["services"]) {
        if (!services.empty()) services += ", ";
        services += name.get<std::string>();
    }
    return fmt::format("{} ({}) services {}{}", row["mode"].get<std::string>(), args, services,
                       row["ordered"].get<bool>() ? ", ordered" : "");
}

TEST(CommandTable, HoldsExactlyTheRowsOfThePagesTable) {
    auto table = app::command_table();
    const auto expected_rows = generated_rows();
    ASSERT_TRUE(expected_rows.is_array()) << "ui/src/ipc/rows.gen.ts holds no rows";
    EXPECT_EQ(table.size(), 107u);
    EXPECT_EQ(table.size(), expected_rows.size());

    std::set<std::string> expected_names;
    for (const auto& expected : expected_rows) {
        const auto name = expected["name"].get<std::string>();
        ASSERT_TRUE(expected_names.insert(name).second) << name << " is expected twice";
        const auto* row = app::find_command(name);
        if (row == nullptr) {
            ADD_FAILURE() << name << " is missing";
            continue;
        }
        EXPECT_EQ(describe(*row), describe(expected)) << name;
    }
    for (const auto& row : table)
        EXPECT_TRUE(expected_names.contains(std::string(row.name))) << row.name << " is not expected";
}

TEST(CommandTable, HoldsEveryCommandOnceInLookupOrder) {
    auto table = app::command_table();
    ASSERT_EQ(table.size(), 107u);
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& row = table[i];
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_GE(row.name.size(), 5u) << row.name;
        EXPECT_LE(row.name.size(), 32u) << row.name;
        EXPECT_EQ(row.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string_view::npos)
            << row.name;
        EXPECT_NE(row.body, nullptr) << row.name;
        EXPECT_EQ(app::find_command(row.name), &row);
        if (i > 0) {
            const auto& prev = table[i - 1];
            EXPECT_TRUE(prev.name.size() < row.name.size() ||
                        (prev.name.size() == row.name.size() && prev.name < row.name));
        }
    }
}

TEST(CommandTable, LookupIsExact) {
    for (std::string_view name :
         {"Greet", "greet ", " greet", "gree", "greets", "GREET", "", "cmd_get_supported_format_versio"})
        EXPECT_EQ(app::find_command(name), nullptr) << "[" << name << "]";
    EXPECT_NE(app::find_command("greet"), nullptr);
}

Result<json::Value> answer(ipc::Call&) { return json::Value(nullptr); }

TEST(CommandTableDeathTest, AssemblyRefusesANameListedTwice) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(app::assemble_command_table(
                     {{"greet", Sync, {}, answer}, {"wr_a", Sync, {}, answer}, {"greet", Async, {}, answer}}),
                 "command `greet` is listed twice");
}

}  // namespace
