// The typed description set: the ten commands in order and the named types they reach, each
// registered once, with the shapes the JSON forms use.
#include "commands/typed_bindings/debug_types.hpp"

#include <gtest/gtest.h>

#include <set>

#include "log_codes/log_code.hpp"

namespace {

using namespace typed_bindings;

// Keeps declaration order, so callers check the order as well as the names. std::get throws if the
// type's shape is not a Record, which fails the test.
std::vector<std::string> field_names(const NamedType& type) {
    std::vector<std::string> out;
    for (const auto& f : std::get<Record>(type.shape).fields) out.push_back(f.name);
    return out;
}

// The name list also fixes the positions used below: commands[8] is calculate_pages and
// commands[9] is calculate_node_pages.
TEST(DebugCommandTypes, DescribesTheTenCommandsInOrder) {
    TypeCollection types;
    const auto commands = commands::debug::collect_debug_command_types(types);
    std::vector<std::string> names;
    for (const auto& c : commands) names.push_back(c.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"log_batch", "get_log_info", "get_runtime_snapshot", "get_system_definition",
                                        "get_flow_logs", "get_wr_achievements_summary", "recalculate_achievements",
                                        "cmd_search_project", "calculate_pages", "calculate_node_pages"}));
    // The two page commands differ in form. calculate_pages is synchronous and returns a bare u32,
    // while calculate_node_pages wraps its u32 in a result, so callers must handle an error.
    EXPECT_FALSE(commands[8].asynchronous);
    EXPECT_EQ(commands[8].result, u32());
    EXPECT_EQ(commands[9].result, result_of(u32()));
    EXPECT_EQ(commands[9].arguments.at(0).first, "rel_path");
    // Named types are referred to by name and not expanded in place: this is a result holding a
    // list of references to "FlowLogEntry".
    EXPECT_EQ(commands[4].result, result_of(list_of(TypeRef{TypeRef::Kind::Named, "FlowLogEntry", {}})));
    EXPECT_EQ(commands[2].doc.find('\n') != std::string::npos, true);
    EXPECT_TRUE(commands[0].doc.empty());
}

// Many types are reached along several paths; StateKey, for instance, is used by both
// ExtensionInfo and FsmSystemInfo. Each must still end up in the collection a single time.
TEST(DebugCommandTypes, RegistersEveryReachedTypeOnce) {
    TypeCollection types;
    (void)commands::debug::collect_debug_command_types(types);
    const std::set<std::string> expected = {"AppLogEntry",
                                            "LogLevel",
                                            "LogCode",
                                            "LogInfo",
                                            "RuntimeSnapshot",
                                            "FsmStateInfo",
                                            "ExtensionInfo",
                                            "StateKey",
                                            "AppState",
                                            "ProjectIoState",
                                            "UiPanelState",
                                            "EditorState",
                                            "AutoExportState",
                                            "ExtensionRunnerSnapshot",
                                            "ActiveTreeSnapshot",
                                            "NodeSnapshot",
                                            "NodeStatus",
                                            "FlowLogEntry",
                                            "SystemDefinition",
                                            "FsmSystemInfo",
                                            "FsmDefinition",
                                            "TransitionInfo",
                                            "ExtensionLogicInfo",
                                            "AchievementsSummary",
                                            "SearchResult",
                                            "SearchFragment"};
    // Building a set hides duplicates, so this line checks only which names are present. The size
    // check after it catches repeats: 26 names with one registered twice would give an order of
    // 27.
    EXPECT_EQ(std::set<std::string>(types.order().begin(), types.order().end()), expected);
    EXPECT_EQ(types.order().size(), expected.size());
    // A shape still holding std::monostate means the name was listed but never given a definition.
    for (const auto& name : types.order())
        EXPECT_FALSE(std::holds_alternative<std::monostate>(types.find(name)->shape)) << name;
}

// The module is part of a type's description, so moving a type to another module has to be
// followed here.
TEST(DebugCommandTypes, EveryTypeNamesItsModule) {
    TypeCollection types;
    (void)commands::debug::collect_debug_command_types(types);
    const std::pair<const char*, const char*> modules[] = {
        {"FsmDefinition", "ostrel_fsm"},
        {"TransitionInfo", "ostrel_fsm"},
        {"AppState", "states::types"},
        {"ProjectIoState", "states::types"},
        {"UiPanelState", "states::types"},
        {"EditorState", "states::types"},
        {"AutoExportState", "states::types"},
        {"StateKey", "states::types"},
        {"NodeStatus", "behavior_tree::core"},
        {"NodeSnapshot", "behavior_tree::core"},
        {"ExtensionInfo", "extensions"},
        {"ActiveTreeSnapshot", "background::extension_runner"},
        {"ExtensionRunnerSnapshot", "background::extension_runner"},
        {"ExtensionLogicInfo", "commands::debug"},
        {"FsmSystemInfo", "commands::debug"},
        {"SystemDefinition", "commands::debug"},
        {"FsmStateInfo", "commands::debug"},
        {"RuntimeSnapshot", "commands::debug"},
        {"AppLogEntry", "commands::logging"},
        {"LogInfo", "commands::logging"},
        {"LogLevel", "logging::types"},
        {"FlowLogEntry", "logging::types"},
        {"LogCode", "log_codes"},
        {"SearchResult", "search"},
        {"SearchFragment", "search"},
        {"AchievementsSummary", "commands::achievements"},
    };
    // Together with the lookups below this makes the table complete: its 26 distinct names must
    // all be found, and the collection may hold no others. A newly reached type therefore needs a
    // row here.
    EXPECT_EQ(std::size(modules), types.order().size());
    for (const auto& [name, module] : modules) {
        const auto* type = types.find(name);
        // Must be ASSERT, since the next check dereferences the pointer.
        ASSERT_NE(type, nullptr) << name;
        EXPECT_EQ(type->module, module) << name;
    }
}

// Ties the descriptions to the JSON that the diagnostic builders write. Field order counts, as it
// matches the order of the keys in that text.
TEST(DebugCommandTypes, ShapesFollowTheJsonForms) {
    TypeCollection types;
    (void)commands::debug::collect_debug_command_types(types);
    EXPECT_EQ(field_names(*types.find("RuntimeSnapshot")),
              (std::vector<std::string>{"timestamp_ms", "fsm_states", "extensions", "active_trees", "flow_logs"}));
    // A node's children are nodes too, so field 2 refers back to NodeSnapshot by name; expanding
    // the type in place would never end.
    const auto& snapshot = *types.find("NodeSnapshot");
    EXPECT_EQ(snapshot.module, "behavior_tree::core");
    EXPECT_EQ(std::get<Record>(snapshot.shape).fields.at(2).type,
              list_of(TypeRef{TypeRef::Kind::Named, "NodeSnapshot", {}}));

    // The variant name and its payload go under two separate keys. The opened project is thus
    // {"fsm":"ProjectIo","state":"Opened"}, where "ProjectIo" is the name of variant 1 and
    // "Opened" is a value of its payload type ProjectIoState.
    const auto& key = std::get<Enumeration>(types.find("StateKey")->shape);
    EXPECT_EQ(key.tag, "fsm");
    EXPECT_EQ(key.content, "state");
    ASSERT_EQ(key.variants.size(), 5u);
    EXPECT_EQ(key.variants[1].name, "ProjectIo");
    EXPECT_EQ(key.variants[1].payload, (TypeRef{TypeRef::Kind::Named, "ProjectIoState", {}}));
    // The JSON writes statuses in lower case, such as "idle" and "running", so the description has
    // to carry this flag.
    EXPECT_TRUE(std::get<Enumeration>(types.find("NodeStatus")->shape).lower_case);

    // Takes one variant with a doc text and one without, to show that docs are attached to the
    // right position and are not filled in where there is none.
    const auto& io = std::get<Enumeration>(types.find("ProjectIoState")->shape);
    ASSERT_EQ(io.variants.size(), 5u);
    EXPECT_EQ(io.variants[3].name, "Saving");
    EXPECT_FALSE(io.variants[3].doc.empty());
    EXPECT_TRUE(io.variants[2].doc.empty());

    // The list holds the variant's own name as well as its other spellings, and is compared in
    // exact order, with upper case before lower case.
    const auto& level = std::get<Enumeration>(types.find("LogLevel")->shape);
    ASSERT_EQ(level.variants.size(), 5u);
    EXPECT_EQ(level.variants[1].name, "Warn");
    EXPECT_EQ(level.variants[1].aliases, (std::vector<std::string>{"WARN", "Warn", "Warning", "warn", "warning"}));
    // The expected count comes from the code table itself, so adding a log code needs no change
    // here.
    EXPECT_EQ(std::get<Enumeration>(types.find("LogCode")->shape).variants.size(), log_codes::all_log_codes().size());
    EXPECT_EQ(field_names(*types.find("FsmSystemInfo")),
              (std::vector<std::string>{"definition", "current_state", "bt_registered_states", "static_logics"}));
}

// The doc texts travel into the UI's generated bindings; they are the stored texts, each line
// beginning with one blank.
TEST(DebugCommandTypes, DocTextsAreTheStoredOnes) {
    TypeCollection types;
    const auto commands = commands::debug::collect_debug_command_types(types);
    // The blank follows each line break as well as the start, and there is no break after the last
    // line. Trimming or rewrapping the text would fail this comparison.
    EXPECT_EQ(commands[2].doc,
              " 現在のアプリ実行状態全体のスナップショットを返す。\n FsmVisualizer から定期的に呼び出される。");
    EXPECT_EQ(
        commands[3].doc,
        " アプリ全体の FSM 定義 + 拡張機能情報を返す。\n 起動後一度だけ呼び出せば、アプリの全体構造が把握できる。");

    // An empty string is an expectation too: TransitionInfo and RuntimeSnapshot must stay without
    // a doc text.
    const std::vector<std::pair<std::string, std::string>> type_docs = {
        {"FsmDefinition", " A simplified definition for serialization (metadata only)"},
        {"TransitionInfo", ""},
        {"AutoExportState", " auto_export FSM の状態"},
        {"NodeSnapshot", " FsmVisualizer に配信するノードの状態スナップショット"},
        {"FsmSystemInfo", " 1 つの FSM の定義 + 現在状態 + BT 登録情報をまとめた型"},
        {"SystemDefinition", " アプリ全体のシステム定義（起動時に一度取得してキャッシュする）"},
        {"RuntimeSnapshot", ""},
    };
    for (const auto& [name, doc] : type_docs) EXPECT_EQ(types.find(name)->doc, doc) << name;

    // Keeps undocumented variants as empty strings, so a doc text that slips to a neighbouring
    // variant is noticed.
    const auto variant_docs = [&](const std::string& name) {
        std::vector<std::string> out;
        for (const auto& v : std::get<Enumeration>(types.find(name)->shape).variants) out.push_back(v.doc);
        return out;
    };
    // The one filled entry is the fourth, which belongs to Saving.
    EXPECT_EQ(variant_docs("ProjectIoState"),
              (std::vector<std::string>{
                  "", "", "", " 互換のため残す。書き込み許可には使わない（保存は Opened 中のタスク）。", ""}));
    EXPECT_EQ(variant_docs("AutoExportState"), (std::vector<std::string>{" 非アクティブ（プロジェクトが閉じている）",
                                                                         " 定期実行中（プロジェクトが開いている）"}));
    EXPECT_EQ(variant_docs("NodeStatus"), (std::vector<std::string>{" 処理が正常に完了した", " 処理が失敗した",
                                                                    " 処理が継続中（長期実行ノードが返す）",
                                                                    " まだ実行されていない（スナップショット用）"}));

    // Positions 2 and 3 are bt_registered_states and static_logics, the order fixed in
    // ShapesFollowTheJsonForms.
    const auto& info = std::get<Record>(types.find("FsmSystemInfo")->shape).fields;
    EXPECT_EQ(info.at(2).doc, " この FSM に登録されている BT の状態名リスト（StateKey 形式）");
    EXPECT_EQ(info.at(3).doc, " ステート名 -> そのステートに登録されている Extension ごとのロジック情報");
}

}  // namespace
