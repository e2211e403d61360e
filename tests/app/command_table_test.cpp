// The assembled command table, row by row: every command the web UI can call, with its
// mode and its parameters in resolution order. A row lost (or a whole module's list left
// out of the assembly), given another mode or with its keys reordered fails here; a name
// listed twice stops the assembly itself.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/command_table.hpp"

namespace {

using ipc::ArgType;
using ipc::Mode;
using enum ArgType;
using enum Mode;
using Kind = ipc::Param::Kind;

struct ExpectedParam {
    Kind kind;
    std::string_view name;
    ArgType type = Json;  // of arguments only
};

ExpectedParam key(std::string_view key, ArgType type) { return {Kind::Argument, key, type}; }
ExpectedParam service(std::string_view name) { return {Kind::Service, name}; }

struct ExpectedRow {
    std::string_view name;
    Mode mode;
    std::vector<ExpectedParam> params;
};

// Every command, by name. A service is named after the handler's parameter, built or not.
const std::vector<ExpectedRow> expected_rows = {
    {"add_to_recent", Sync, {key("name", String), key("path", String), service("state")}},
    {"analyze_txt_file", Sync, {key("filePath", String)}},
    {"background_run_aggregation", Async, {key("payload", Json), service("extensionRunner"), service("wrManager")}},
    {"calculate_node_pages",
     Async,
     {key("relPath", String), key("charsPerLine", U32), key("linesPerPage", U32), service("brokerState")}},
    {"calculate_pages", Sync, {key("charCount", U32), key("charsPerLine", U32), key("linesPerPage", U32)}},
    {"check_node_data", Async, {key("nodeId", String), key("dryRun", Boolean), service("brokerState")}},
    {"check_project_data", Async, {service("brokerState")}},
    {"close_wr_session", Async, {key("sessionId", I64), key("endTs", I64), key("focusSecs", I32), service("state")}},
    {"cmd_add_node",
     Async,
     {key("title", String), key("nodeType", String), key("parentId", OptionalString), key("bindId", OptionalString),
      key("assetIdArg", OptionalString), service("manager"), service("brokerState")}},
    {"cmd_begin_app_exit", Async, {service("manager"), service("runner"), service("lifecycle")}},
    {"cmd_check_migration_needed", Async, {service("brokerState")}},
    {"cmd_cleanup_unused_resources", Async, {service("manager"), service("brokerState")}},
    {"cmd_close_project", Async, {service("state"), service("brokerState")}},
    {"cmd_create_project",
     Async,
     {key("path", String), key("name", String), service("manager"), service("state"), service("brokerState"),
      service("ioLocks")}},
    {"cmd_create_sampleproject", Async, {key("path", String), service("state"), service("brokerState")}},
    {"cmd_delete_asset", Async, {key("assetId", String), service("manager"), service("brokerState")}},
    {"cmd_delete_bind_file", Async, {key("bindId", String), service("brokerState")}},
    {"cmd_discard_recovery", Sync, {key("projectId", String)}},
    {"cmd_empty_trash", Async, {service("manager"), service("brokerState")}},
    {"cmd_externalize_asset",
     Async,
     {key("assetId", String), key("targetPath", String), key("removeOriginal", OptionalBoolean),
      service("brokerState")}},
    {"cmd_final_shutdown", Async, {service("lifecycle")}},
    {"cmd_find_bind_containing_node", Async, {key("nodeId", String), service("brokerState")}},
    {"cmd_get_asset_data", Async, {key("request", Record), service("brokerState")}},
    {"cmd_get_error_codes", Sync, {}},
    {"cmd_get_initial_node_id", Async, {service("brokerState")}},
    {"cmd_get_sample_project_path", Sync, {}},
    {"cmd_get_supported_export_formats", Sync, {}},
    {"cmd_get_supported_format_version", Sync, {}},
    {"cmd_internalize_asset", Async, {key("assetId", String), service("brokerState")}},
    {"cmd_list_binds", Async, {service("brokerState")}},
    {"cmd_load_assets", Async, {service("brokerState")}},
    {"cmd_load_bind", Async, {key("bindId", String), service("brokerState")}},
    {"cmd_load_config_file", Async, {key("name", String), service("brokerState")}},
    {"cmd_load_convert_settings", Async, {service("brokerState")}},
    {"cmd_load_node_content", Async, {key("relPath", String), service("brokerState")}},
    {"cmd_load_project_metadata_query", Async, {service("brokerState")}},
    {"cmd_load_recovery", Sync, {key("projectId", String)}},
    {"cmd_load_ui_state", Async, {service("brokerState")}},
    {"cmd_lock_project", Sync, {key("path", String), service("lockState")}},
    {"cmd_migrate_project", Async, {service("brokerState")}},
    {"cmd_open_project", Async, {key("path", String), service("state"), service("brokerState")}},
    {"cmd_prepare_temp_image",
     Async,
     {key("projectPath", OptionalString), key("assetId", String), key("assetPath", String), key("source", String),
      service("brokerState")}},
    {"cmd_probe_node_disk",
     Async,
     {key("nodeId", String), key("expectedContentJson", OptionalString), service("manager"), service("activePath")}},
    {"cmd_reconnect_asset",
     Async,
     {key("assetId", String), key("input", String), key("removePreviousResource", OptionalBoolean),
      service("brokerState")}},
    {"cmd_register_asset",
     Async,
     {key("input", String), key("assetType", String), key("title", OptionalString), service("brokerState")}},
    {"cmd_remove_node_file", Async, {key("relPath", String), service("brokerState")}},
    {"cmd_rename_asset", Async, {key("assetId", String), key("newTitle", String), service("brokerState")}},
    {"cmd_rename_node",
     Async,
     {key("nodeId", String), key("newTitle", String), service("manager"), service("brokerState")}},
    {"cmd_rename_project", Async, {key("newName", String), service("manager"), service("brokerState")}},
    {"cmd_reorder_nodes",
     Async,
     {key("activeId", String), key("overId", OptionalString), key("newParentId", OptionalString), key("bindId", String),
      key("isMovingDownArg", OptionalBoolean), service("manager"), service("brokerState")}},
    {"cmd_run_export",
     Async,
     {key("format", String), key("target", String), key("targetBindId", String),
      key("includeExportStates", StringArray), key("planId", OptionalString), key("options", Record),
      service("brokerState"), service("state")}},
    {"cmd_save_asset", Async, {key("asset", Record), service("manager"), service("brokerState")}},
    {"cmd_save_assets", Async, {key("assets", Record), service("manager"), service("brokerState")}},
    {"cmd_save_bind", Async, {key("bind", Record), service("manager"), service("brokerState")}},
    {"cmd_save_config_file", Async, {key("name", String), key("data", Json), service("brokerState")}},
    {"cmd_save_convert_settings", Async, {key("data", Json), service("brokerState")}},
    {"cmd_save_image_binary", Async, {key("data", ByteArray), key("extension", String), service("brokerState")}},
    {"cmd_save_node_content",
     Async,
     {key("relPath", String), key("content", String), service("manager"), service("brokerState")}},
    {"cmd_save_recovery", Sync, {key("projectId", String), key("nodes", Json)}},
    {"cmd_save_ui_state", Async, {key("data", Json), service("brokerState")}},
    {"cmd_scan_project_consistency", Async, {service("brokerState")}},
    {"cmd_search_project", Async, {key("query", String), service("projectState")}},
    {"cmd_set_active_bind_id", Sync, {key("bindId", OptionalString), service("state")}},
    {"cmd_show_error_dialog", Sync, {key("code", Record), key("message", String)}},
    {"cmd_unlock_project", Sync, {service("lockState")}},
    {"dialog_choose_folder", Async, {key("title", String)}},
    {"dialog_open_file", Async, {key("title", String), key("filters", Record)}},
    {"dialog_save_file", Async, {key("title", String), key("defaultName", OptionalString), key("filters", Record)}},
    {"get_asset_capability_catalog", Sync, {}},
    {"get_editor_action_catalog", Sync, {key("locale", OptionalString)}},
    {"get_feature_registry", Sync, {}},
    {"get_flow_logs", Async, {service("logManager")}},
    {"get_fsm_definition", Async, {key("fsmId", String), service("manager")}},
    {"get_fsm_state", Async, {key("fsmId", String), service("manager")}},
    {"get_fsm_telemetry", Async, {key("fsmId", String), service("manager")}},
    {"get_legal_data", Sync, {}},
    {"get_log_info", Async, {}},
    {"get_recent_projects", Sync, {service("state")}},
    {"get_runtime_snapshot",
     Async,
     {service("fsmManager"), service("extensionRunner"), service("extensionRegistry"), service("logManager")}},
    {"get_startup_arg", Sync, {service("state")}},
    {"get_startup_timestamps", Sync, {}},
    {"get_system_definition", Async, {service("fsmManager"), service("extensionRegistry")}},
    {"get_wr_achievements_summary", Async, {key("projectId", String), service("state")}},
    {"get_wr_aggregate_stats", Async, {key("projectId", String), service("state")}},
    {"get_wr_daily_stats", Async, {key("projectId", String), key("fromMs", I64), key("toMs", I64), service("state")}},
    {"get_wr_export_stats", Async, {key("projectId", String), key("fromMs", I64), key("toMs", I64), service("state")}},
    {"get_wr_hourly_stats", Async, {key("projectId", String), key("dayStartMs", I64), service("state")}},
    {"get_wr_minute_stats", Async, {key("projectId", String), key("hourStartMs", I64), service("state")}},
    {"get_wr_o1_stats",
     Async,
     {key("projectId", String), key("fromMs", I64), key("toMs", I64), key("step", OptionalString), service("state")}},
    {"greet", Sync, {key("name", String)}},
    {"import_txt_file", Sync, {key("projectPath", String), key("filePath", String)}},
    {"log_batch", Async, {key("entries", Record), service("logManager")}},
    {"open_wr_session", Async, {key("projectId", String), key("startTs", I64), service("state")}},
    {"parse_ruby_text_segments", Sync, {key("content", String)}},
    {"recalculate_achievements", Async, {key("projectId", String), service("state")}},
    {"repair_project_data", Async, {service("brokerState")}},
    {"save_sidebar_width", Sync, {key("width", Number)}},
    {"send_fsm_event",
     Async,
     {key("fsmId", String), key("event", String), key("source", OptionalString), service("manager")}},
    {"update_menu_labels", Sync, {key("lang", String), service("state")}},
    {"update_recent_node", Sync, {key("path", String), key("nodeId", String), service("state")}},
    {"wr_flush", Async, {key("projectId", String), key("debugTempId", String), service("state")}},
    {"wr_get_history", Async, {key("projectId", String), key("startTs", I64), key("endTs", I64), service("state")}},
    {"wr_get_status", Sync, {service("state")}},
    {"wr_init_project", Async, {key("projectId", String), service("state")}},
    {"wr_push_event", Async, {key("projectId", String), key("ms", U64), key("timestamp", I64), service("state")}},
    {"wr_push_key",
     Async,
     {key("projectId", String), key("count", I32), key("debugTempId", String), service("wrManager"),
      service("fsmManager")}},
    {"wr_reset", Sync, {service("state")}},
};

std::string_view mode_name(Mode mode) { return mode == Sync ? "Sync" : "Async"; }

std::string_view type_name(ArgType type) {
    switch (type) {
        case String: return "String";
        case OptionalString: return "OptionalString";
        case Boolean: return "Boolean";
        case OptionalBoolean: return "OptionalBoolean";
        case U32: return "U32";
        case I32: return "I32";
        case I64: return "I64";
        case U64: return "U64";
        case Number: return "Number";
        case Json: return "Json";
        case ByteArray: return "ByteArray";
        case StringArray: return "StringArray";
        case Record: return "Record";
    }
    return "?";
}

// "name: String, path: String, service state": the parameters as one line, so a
// failure shows the whole order at once.
template <class P>
std::string describe(const std::vector<P>& params) {
    std::string out;
    for (const auto& p : params) {
        if (!out.empty()) out += ", ";
        out += p.kind == Kind::Service ? fmt::format("service {}", p.name)
                                       : fmt::format("{}: {}", p.name, type_name(p.type));
    }
    return out;
}

TEST(CommandTable, HoldsExactlyTheExpectedRows) {
    auto table = app::command_table();
    EXPECT_EQ(table.size(), 107u);
    EXPECT_EQ(table.size(), expected_rows.size());

    std::set<std::string_view> expected_names;
    for (const auto& expected : expected_rows) {
        ASSERT_TRUE(expected_names.insert(expected.name).second) << expected.name << " is expected twice";
        const auto* row = app::find_command(expected.name);
        if (row == nullptr) {
            ADD_FAILURE() << expected.name << " is missing";
            continue;
        }
        EXPECT_EQ(mode_name(row->mode), mode_name(expected.mode)) << expected.name;
        EXPECT_EQ(describe(row->params), describe(expected.params)) << expected.name;
    }
    for (const auto& row : table) EXPECT_TRUE(expected_names.contains(row.name)) << row.name << " is not expected";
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
