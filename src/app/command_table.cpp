// The IPC command set: every command the web UI can call, with its mode, its
// argument keys and JSON types in parameter order, and the managed states its
// handler takes. Rows are grouped by the subsystem that owns the body.
#include <algorithm>

#include "app/dispatcher.hpp"
#include "commands/app_info.hpp"
#include "commands/error_dialog.hpp"
#include "commands/logging.hpp"
#include "commands/menu_labels.hpp"
#include "commands/not_available.hpp"
#include "commands/recent.hpp"
#include "commands/window.hpp"
#include "logging/manager.hpp"
#include "menu/lang_state.hpp"
#include "recent_projects/recent_projects.hpp"

namespace app {
namespace {

using enum ArgType;
using commands::not_available;

// Lists each command as name, mode, parameter list and handler, then sorts the list for the
// lookup. A parameter list mixes values the UI sends with states the backend supplies: arg gives a
// key and its JSON type, record_arg a key and the function that reads it, and service a managed
// state by its C++ type. later_service carries only a name, and every row that uses it is bound to
// not_available. To give such a row a real handler, put a typed service in the place of each
// later_service and keep the order, since the list follows the handler's parameters.
std::vector<CommandRow> build_table() {
    std::vector<CommandRow> rows = {
        // Application core.
        {"add_to_recent", Mode::Sync,
         {arg("name", String), arg("path", String), service<recent_projects::RecentProjectsState>("state")},
         commands::recent::add_to_recent},
        {"cmd_begin_app_exit", Mode::Async,
         {later_service("manager"), later_service("runner"), later_service("lifecycle")}, not_available},
        {"cmd_final_shutdown", Mode::Async, {later_service("lifecycle")}, not_available},
        {"cmd_get_error_codes", Mode::Sync, {}, commands::error_dialog::cmd_get_error_codes},
        {"cmd_show_error_dialog", Mode::Sync,
         {record_arg("code", commands::error_dialog::read_code_argument), arg("message", String)},
         commands::error_dialog::cmd_show_error_dialog},
        {"get_legal_data", Mode::Sync, {}, commands::app_info::get_legal_data},
        {"get_log_info", Mode::Async, {}, commands::logging::get_log_info},
        {"get_recent_projects", Mode::Sync, {service<recent_projects::RecentProjectsState>("state")},
         commands::recent::get_recent_projects},
        {"get_startup_timestamps", Mode::Sync, {}, commands::app_info::get_startup_timestamps},
        {"greet", Mode::Sync, {arg("name", String)}, commands::app_info::greet},
        {"log_batch", Mode::Async,
         {record_arg("entries", commands::logging::read_entries_argument), service<logging::LogManager>("logManager")},
         commands::logging::log_batch},
        {"save_sidebar_width", Mode::Sync, {arg("width", Number)}, commands::window::save_sidebar_width},
        {"update_menu_labels", Mode::Sync, {arg("lang", String), service<menu::LangState>("state")},
         commands::menu_labels::update_menu_labels},
        {"update_recent_node", Mode::Sync,
         {arg("path", String), arg("nodeId", String), service<recent_projects::RecentProjectsState>("state")},
         commands::recent::update_recent_node},

        // Project data model.
        {"get_asset_capability_catalog", Mode::Sync, {}, commands::app_info::get_asset_capability_catalog},

        // Document model.
        {"get_editor_action_catalog", Mode::Sync, {arg("locale", OptionalString)},
         commands::app_info::get_editor_action_catalog},

        // Application state machines.
        {"get_fsm_definition", Mode::Async, {arg("fsmId", String), later_service("manager")}, not_available},
        {"get_fsm_state", Mode::Async, {arg("fsmId", String), later_service("manager")}, not_available},
        {"get_fsm_telemetry", Mode::Async, {arg("fsmId", String), later_service("manager")}, not_available},
        {"send_fsm_event", Mode::Async,
         {arg("fsmId", String), arg("event", String), arg("source", OptionalString), later_service("manager")},
         not_available},

        // Background tasks, behaviour trees and extensions.
        {"background_run_aggregation", Mode::Async,
         {arg("payload", Json), later_service("runner"), later_service("wrManager")}, not_available},
        {"get_flow_logs", Mode::Async, {later_service("logManager")}, not_available},
        {"get_runtime_snapshot", Mode::Async,
         {later_service("fsmManager"), later_service("extensionRunner"), later_service("extensionRegistry"),
          later_service("logManager")},
         not_available},
        {"get_system_definition", Mode::Async, {later_service("fsmManager"), later_service("extensionRegistry")},
         not_available},

        // Project commands.
        {"check_node_data", Mode::Async,
         {arg("nodeId", String), arg("dryRun", Boolean), later_service("brokerState")}, not_available},
        {"check_project_data", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_add_node", Mode::Async,
         {arg("title", String), arg("nodeType", String), arg("parentId", OptionalString),
          arg("bindId", OptionalString), arg("assetIdArg", OptionalString), later_service("manager"),
          later_service("brokerState")},
         not_available},
        {"cmd_check_migration_needed", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_cleanup_unused_resources", Mode::Async, {later_service("manager"), later_service("brokerState")},
         not_available},
        {"cmd_close_project", Mode::Async, {later_service("activePath"), later_service("brokerState")},
         not_available},
        {"cmd_create_project", Mode::Async,
         {arg("path", String), arg("name", String), later_service("manager"), later_service("activePath"),
          later_service("brokerState"), later_service("ioLocks")},
         not_available},
        {"cmd_create_sampleproject", Mode::Async,
         {arg("path", String), later_service("activePath"), later_service("brokerState")}, not_available},
        {"cmd_delete_asset", Mode::Async,
         {arg("assetId", String), later_service("manager"), later_service("brokerState")}, not_available},
        {"cmd_delete_bind_file", Mode::Async, {arg("bindId", String), later_service("brokerState")},
         not_available},
        {"cmd_empty_trash", Mode::Async, {later_service("manager"), later_service("brokerState")}, not_available},
        {"cmd_externalize_asset", Mode::Async,
         {arg("assetId", String), arg("targetPath", String), arg("removeOriginal", OptionalBoolean),
          later_service("brokerState")},
         not_available},
        {"cmd_find_bind_containing_node", Mode::Async, {arg("nodeId", String), later_service("brokerState")},
         not_available},
        {"cmd_get_asset_data", Mode::Async, {arg("request", Json), later_service("brokerState")}, not_available},
        {"cmd_get_initial_node_id", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_get_sample_project_path", Mode::Sync, {}, not_available},
        {"cmd_get_supported_format_version", Mode::Sync, {}, commands::app_info::get_supported_format_version},
        {"cmd_internalize_asset", Mode::Async, {arg("assetId", String), later_service("brokerState")},
         not_available},
        {"cmd_list_binds", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_load_assets", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_load_bind", Mode::Async, {arg("bindId", String), later_service("brokerState")}, not_available},
        {"cmd_load_config_file", Mode::Async, {arg("name", String), later_service("brokerState")}, not_available},
        {"cmd_load_convert_settings", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_load_node_content", Mode::Async, {arg("relPath", String), later_service("brokerState")},
         not_available},
        {"cmd_load_project_metadata_query", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_load_ui_state", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_lock_project", Mode::Sync, {arg("path", String), later_service("lockState")}, not_available},
        {"cmd_migrate_project", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_open_project", Mode::Async,
         {arg("path", String), later_service("activePath"), later_service("brokerState")}, not_available},
        {"cmd_prepare_temp_image", Mode::Async,
         {arg("projectPath", OptionalString), arg("assetId", String), arg("assetPath", String),
          arg("source", String), later_service("brokerState")},
         not_available},
        {"cmd_probe_node_disk", Mode::Async,
         {arg("nodeId", String), arg("expectedContentJson", OptionalString), later_service("manager"),
          later_service("activePath")},
         not_available},
        {"cmd_reconnect_asset", Mode::Async,
         {arg("assetId", String), arg("input", String), arg("removePreviousResource", OptionalBoolean),
          later_service("brokerState")},
         not_available},
        {"cmd_register_asset", Mode::Async,
         {arg("input", String), arg("assetType", String), arg("title", OptionalString),
          later_service("brokerState")},
         not_available},
        {"cmd_remove_node_file", Mode::Async, {arg("relPath", String), later_service("brokerState")},
         not_available},
        {"cmd_rename_asset", Mode::Async,
         {arg("assetId", String), arg("newTitle", String), later_service("brokerState")}, not_available},
        {"cmd_rename_node", Mode::Async,
         {arg("nodeId", String), arg("newTitle", String), later_service("manager"), later_service("brokerState")},
         not_available},
        {"cmd_rename_project", Mode::Async,
         {arg("newName", String), later_service("manager"), later_service("brokerState")}, not_available},
        {"cmd_reorder_nodes", Mode::Async,
         {arg("activeId", String), arg("overId", OptionalString), arg("newParentId", OptionalString),
          arg("bindId", String), arg("isMovingDownArg", OptionalBoolean), later_service("manager"),
          later_service("brokerState")},
         not_available},
        {"cmd_save_asset", Mode::Async,
         {arg("asset", Json), later_service("manager"), later_service("brokerState")}, not_available},
        {"cmd_save_assets", Mode::Async,
         {arg("assets", Json), later_service("manager"), later_service("brokerState")}, not_available},
        {"cmd_save_bind", Mode::Async, {arg("bind", Json), later_service("manager"), later_service("brokerState")},
         not_available},
        {"cmd_save_config_file", Mode::Async,
         {arg("name", String), arg("data", Json), later_service("brokerState")}, not_available},
        {"cmd_save_convert_settings", Mode::Async, {arg("data", Json), later_service("brokerState")},
         not_available},
        {"cmd_save_image_binary", Mode::Async,
         {arg("data", ByteArray), arg("extension", String), later_service("brokerState")}, not_available},
        {"cmd_save_node_content", Mode::Async,
         {arg("relPath", String), arg("content", String), later_service("manager"), later_service("brokerState")},
         not_available},
        {"cmd_save_ui_state", Mode::Async, {arg("data", Json), later_service("brokerState")}, not_available},
        {"cmd_scan_project_consistency", Mode::Async, {later_service("brokerState")}, not_available},
        {"cmd_search_project", Mode::Async, {arg("query", String), later_service("activePath")}, not_available},
        {"cmd_set_active_bind_id", Mode::Sync, {arg("bindId", OptionalString), later_service("state")},
         not_available},
        {"cmd_unlock_project", Mode::Sync, {later_service("lockState")}, not_available},
        {"get_startup_arg", Mode::Sync, {later_service("state")}, not_available},
        {"repair_project_data", Mode::Async, {later_service("brokerState")}, not_available},

        // Manuscript import and export.
        {"analyze_txt_file", Mode::Sync, {arg("filePath", String)}, not_available},
        {"cmd_get_supported_export_formats", Mode::Sync, {}, not_available},
        {"cmd_run_export", Mode::Async,
         {arg("format", String), arg("target", String), arg("targetBindId", String),
          arg("includeExportStates", StringArray), arg("planId", OptionalString), arg("options", Json),
          later_service("brokerState")},
         not_available},
        {"get_feature_registry", Mode::Sync, {}, not_available},
        {"import_txt_file", Mode::Sync, {arg("projectPath", String), arg("filePath", String)}, not_available},
        {"parse_ruby_text_segments", Mode::Sync, {arg("content", String)}, not_available},

        // Activity database, statistics and achievements.
        {"calculate_node_pages", Mode::Async,
         {arg("relPath", String), arg("charsPerLine", U32), arg("linesPerPage", U32), later_service("brokerState")},
         not_available},
        {"calculate_pages", Mode::Sync, {arg("charCount", U32), arg("charsPerLine", U32), arg("linesPerPage", U32)},
         not_available},
        {"close_wr_session", Mode::Async,
         {arg("sessionId", I64), arg("endTs", I64), arg("focusSecs", I32), later_service("state")}, not_available},
        {"get_wr_achievements_summary", Mode::Async, {arg("projectId", String), later_service("state")},
         not_available},
        {"get_wr_aggregate_stats", Mode::Async, {arg("projectId", String), later_service("state")}, not_available},
        {"get_wr_daily_stats", Mode::Async,
         {arg("projectId", String), arg("fromMs", I64), arg("toMs", I64), later_service("state")}, not_available},
        {"get_wr_export_stats", Mode::Async,
         {arg("projectId", String), arg("fromMs", I64), arg("toMs", I64), later_service("state")}, not_available},
        {"get_wr_hourly_stats", Mode::Async,
         {arg("projectId", String), arg("dayStartMs", I64), later_service("state")}, not_available},
        {"get_wr_minute_stats", Mode::Async,
         {arg("projectId", String), arg("hourStartMs", I64), later_service("state")}, not_available},
        {"get_wr_o1_stats", Mode::Async,
         {arg("projectId", String), arg("fromMs", I64), arg("toMs", I64), arg("step", OptionalString),
          later_service("state")},
         not_available},
        {"open_wr_session", Mode::Async, {arg("projectId", String), arg("startTs", I64), later_service("state")},
         not_available},
        {"recalculate_achievements", Mode::Async, {arg("projectId", String), later_service("state")},
         not_available},

        // Writing-rhythm engine.
        {"wr_flush", Mode::Async, {arg("projectId", String), arg("debugTempId", String), later_service("state")},
         not_available},
        {"wr_get_history", Mode::Async,
         {arg("projectId", String), arg("startTs", I64), arg("endTs", I64), later_service("state")}, not_available},
        {"wr_get_status", Mode::Sync, {later_service("state")}, not_available},
        {"wr_init_project", Mode::Async, {arg("projectId", String), later_service("state")}, not_available},
        {"wr_push_event", Mode::Async,
         {arg("projectId", String), arg("ms", I64), arg("timestamp", I64), later_service("state")}, not_available},
        {"wr_push_key", Mode::Async,
         {arg("projectId", String), arg("count", I32), arg("debugTempId", String), later_service("wrManager"),
          later_service("fsmManager")},
         not_available},
        {"wr_reset", Mode::Sync, {later_service("state")}, not_available},
    };
    // Ordered by length, then bytewise, for the lookup.
    std::sort(rows.begin(), rows.end(), [](const CommandRow& a, const CommandRow& b) {
        // Length decides first, so two names of different length are told apart by comparing two
        // integers, without a look at their characters. For example, wr_reset with 8 characters
        // comes before log_batch with 9, although l sorts before w. Likewise cmd_save_asset with
        // 14 characters comes before cmd_save_assets with 15. Code that searches this table by
        // halving has to compare in the same way, length before bytes; a plain alphabetical
        // comparison would turn to the wrong half and miss commands that are present.
        if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
        // Reached only for names of equal length. wr_flush and wr_reset both have 8 characters and
        // first differ at the fourth, where f (0x66) is below r (0x72), so wr_flush comes first.
        // The comparison goes by byte value and ignores the locale; an underscore (0x5F) sorts
        // before the lower-case letters. Equal names give false both ways, as std::sort demands of
        // its ordering, and a <= here would make the sort undefined. Rows with equal names would
        // end up side by side in an unspecified order, so a name must be listed once.
        return a.name < b.name;
    });
    // The rows leave in lookup order, not in the order of the groups above: greet with 5
    // characters is first, then wr_flush and wr_reset with 8, then log_batch with 9. A new row can
    // therefore stand in whichever group suits it. A row added in code after the initialiser list
    // has to go in before the sort, or the order no longer holds. The vector is moved out or built
    // in place, so returning it copies no rows.
    return rows;
}

}  // namespace

// Gives callers a read-only view of the whole sorted table. A span is a pointer and a length, so
// passing it on copies no rows. The vector below owns the rows and lives until static objects are
// destroyed at exit. A caller may therefore keep the span, or a pointer to a row, while the
// program runs, but must not use it in the destructor of a static object that may outlive the
// vector. The first call pays for building and sorting; later calls just return the view.
std::span<const CommandRow> command_table() {
    // A function-local static is set up on the first call, and C++ guarantees that when several
    // threads make that call together, one builds the table and the others wait. It also makes the
    // function usable while static objects of other source files are being initialised. If
    // build_table throws, for instance for lack of memory, the static counts as not initialised
    // and the next call tries again. build_table must not call command_table, because re-entering
    // this initialisation is undefined. The vector is const because a resize or reorder would
    // invalidate spans already handed out or break the lookup order.
    static const std::vector<CommandRow> table = build_table();
    // The vector converts to a span over its own elements. This works only because the vector is
    // static: a span over an ordinary local would point to freed memory as soon as the function
    // returned. As the vector is never changed after its construction, each call returns the same
    // address and length, so pointers to rows from different calls can be compared with each
    // other.
    return table;
}

}  // namespace app
