/*
 * Builds type descriptions for ten commands out of small builder functions. A builder hands a
 * name, a module, a doc text and a shape callback to the collection's named() and returns the
 * reference that other shapes put in their fields. The callbacks take the collection as an
 * argument and capture nothing, so they can run after the builder has returned. They call further
 * builders, so following a command's parameters and result reaches the types it needs. Records are
 * spelled out field by field, while most enumerations read their names from the tables in states,
 * logging and log_codes.
 */
#include "commands/typed_bindings/debug_types.hpp"

#include <array>
#include <map>

#include "json/value.hpp"
#include "log_codes/log_code.hpp"
#include "logging/types.hpp"
#include "states/types/states.hpp"

namespace commands::debug {

using namespace typed_bindings;

namespace {

// Doc texts in this file, when not empty, begin with a space, and so does the line after a "\n"; a
// new one should keep that form.
Field field(std::string name, TypeRef type, std::string doc = {}) {
    return {std::move(name), std::move(type), std::move(doc)};
}

// A variant that is only a name: no payload type (the nullopt) and no further spellings (the empty
// list). log_level fills the list and state_key the payload, so both build their variants without
// this helper.
Variant unit(std::string name, std::string doc = {}) { return {std::move(name), std::move(doc), std::nullopt, {}}; }

// One unit variant for each entry of StateNames<S>::names, in the order of that table. A state
// added to the table appears here by itself, but its position matters to state_key, which picks
// one variant by index.
template <class S>
std::vector<Variant> state_variants() {
    std::vector<Variant> out;
    for (auto name : states::types::StateNames<S>::names) out.push_back(unit(std::string(name)));
    return out;
}

// The definition is returned unregistered, so the caller can still replace its shape before giving
// it to named(); state_key does so for two of the machines and keeps the name, module and doc set
// here.
template <class S>
TypeDefinition state_enum(std::string_view name, std::string_view doc = {}) {
    return {name, "states::types", doc, [](TypeCollection&) {
                return Enumeration{state_variants<S>(), {}, {}, false};
            }};
}

// --- subsystem 1 types --------------------------------------------------------------------

TypeRef log_level(TypeCollection& c) {
    return c.named({"LogLevel", "logging::types", "", [](TypeCollection&) {
                        // Groups the accepted spellings by the level they read as: two spellings
                        // of one level end up as one variant with two entries in its list, not as
                        // two variants.
                        std::map<::logging::LogLevel, std::vector<std::string>> aliases;
                        // A spelling that read_log_level refuses is left out. The map is sorted by
                        // key, so the variants come out in the order of the LogLevel values,
                        // whatever the order of the spellings.
                        for (auto spelling : ::logging::log_level_spellings())
                            if (auto level = ::logging::read_log_level(json::Value(std::string(spelling))))
                                aliases[*level].emplace_back(spelling);
                        Enumeration out;
                        for (auto& [level, spellings] : aliases)
                            out.variants.push_back({std::string(::logging::name(level)), "", std::nullopt, spellings});
                        return out;
                    }});
}

TypeRef log_code(TypeCollection& c) {
    return c.named({"LogCode", "log_codes", "", [](TypeCollection&) {
                        Enumeration out;
                        for (auto code : log_codes::all_log_codes())
                            out.variants.push_back(unit(std::string(log_codes::name(code))));
                        return out;
                    }});
}

TypeRef app_log_entry(TypeCollection& c) {
    return c.named({"AppLogEntry", "commands::logging", "", [](TypeCollection& c) {
                        // The timestamp is an f64, as are the timestamp_ms fields further down;
                        // last_updated_at in AchievementsSummary is an i64. The code is optional,
                        // so an entry may come without one.
                        return Record{{field("level", log_level(c)), field("code", optional_of(log_code(c))),
                                       field("feature", text()), field("message", text()), field("timestamp", f64())}};
                    }});
}

TypeRef log_info(TypeCollection& c) {
    return c.named(
        {"LogInfo", "commands::logging", "", [](TypeCollection&) {
             return Record{{field("log_dir", text()), field("log_file_path", text()), field("log_content", text())}};
         }});
}

TypeRef flow_log_entry(TypeCollection& c) {
    return c.named(
        {"FlowLogEntry", "logging::types", "", [](TypeCollection&) {
             return Record{{field("timestamp_ms", f64()), field("fsm_id", text()), field("message", text())}};
         }});
}

// --- subsystems 5 and 6 -------------------------------------------------------------------

TypeRef transition_info(TypeCollection& c) {
    return c.named({"TransitionInfo", "ostrel_fsm", "", [](TypeCollection&) {
                        // States and events are plain text here, not StateKey, so one type
                        // describes the transitions of any machine.
                        return Record{{field("from", text()), field("event", text()), field("to", text())}};
                    }});
}

TypeRef fsm_definition(TypeCollection& c) {
    return c.named({"FsmDefinition", "ostrel_fsm", " A simplified definition for serialization (metadata only)",
                    [](TypeCollection& c) {
                        return Record{{field("id", text()), field("initial", text()), field("states", list_of(text())),
                                       field("transitions", list_of(transition_info(c)))}};
                    }});
}

TypeRef state_key(TypeCollection& c) {
    return c.named({"StateKey", "states::types", "", [](TypeCollection& c) {
                        // Registers the type of one machine's states and wraps it as the payload
                        // of a variant. The variant name is the short one, the payload type keeps
                        // its own: "App" carries AppState.
                        auto with = [&](std::string name, const TypeDefinition& state) {
                            return Variant{std::move(name), "", c.named(state), {}};
                        };
                        Enumeration out;
                        out.variants.push_back(with("App", state_enum<states::types::AppState>("AppState")));
                        auto project_io = state_enum<states::types::ProjectIoState>("ProjectIoState");
                        // Replaces the shape only to attach a doc to one state; the names still
                        // come from the StateNames table.
                        project_io.shape = [](TypeCollection&) {
                            auto variants = state_variants<states::types::ProjectIoState>();
                            // Index 3 is the fourth name in the table. The doc follows the
                            // position, not the name, so reordering the table moves it to another
                            // state, and the table must hold at least four names.
                            variants[3].doc = " 互換のため残す。書き込み許可には使わない（保存は Opened 中のタスク）。";
                            return Enumeration{std::move(variants), {}, {}, false};
                        };
                        out.variants.push_back(with("ProjectIo", project_io));
                        out.variants.push_back(
                            with("UiPanel", state_enum<states::types::UiPanelState>("UiPanelState")));
                        out.variants.push_back(with("Editor", state_enum<states::types::EditorState>("EditorState")));
                        auto auto_export =
                            state_enum<states::types::AutoExportState>("AutoExportState", " auto_export FSM の状態");
                        // Both states are written out here with their docs instead of being read
                        // from StateNames, so a change to the states of this machine has to be
                        // made here as well.
                        auto_export.shape = [](TypeCollection&) {
                            return Enumeration{{unit("Inactive", " 非アクティブ（プロジェクトが閉じている）"),
                                                unit("Running", " 定期実行中（プロジェクトが開いている）")},
                                               {},
                                               {},
                                               false};
                        };
                        out.variants.push_back(with("AutoExport", auto_export));
                        // The tag member holds the variant name and the content member its
                        // payload: the running state of AutoExport is {"fsm": "AutoExport",
                        // "state": "Running"}.
                        out.tag = "fsm";
                        out.content = "state";
                        return out;
                    }});
}

TypeRef node_status(TypeCollection& c) {
    return c.named({"NodeStatus", "behavior_tree::core", "", [](TypeCollection&) {
                        // Written out by hand, with the last member true where the state
                        // enumerations above pass false.
                        return Enumeration{
                            {unit("Success", " 処理が正常に完了した"), unit("Failure", " 処理が失敗した"),
                             unit("Running", " 処理が継続中（長期実行ノードが返す）"),
                             unit("Idle", " まだ実行されていない（スナップショット用）")},
                            {},
                            {},
                            true};
                    }});
}

TypeRef node_snapshot(TypeCollection& c) {
    return c.named({"NodeSnapshot", "behavior_tree::core", " FsmVisualizer に配信するノードの状態スナップショット",
                    [](TypeCollection& c) {
                        // The type contains itself through children. Asking for it again inside
                        // its own shape ends only because named() does not expand a name it has
                        // already met; building the record without named() would recurse without
                        // end.
                        return Record{{field("name", text()), field("status", node_status(c)),
                                       field("children", list_of(node_snapshot(c))),
                                       field("details", optional_of(text()))}};
                    }});
}

TypeRef extension_info(TypeCollection& c) {
    return c.named({"ExtensionInfo", "extensions", "", [](TypeCollection& c) {
                        return Record{{field("id", text()), field("display_name", text()),
                                       field("registered_states", list_of(state_key(c)))}};
                    }});
}

TypeRef active_tree_snapshot(TypeCollection& c) {
    return c.named(
        {"ActiveTreeSnapshot", "background::extension_runner", "", [](TypeCollection& c) {
             return Record{{field("fsm_id", text()), field("state", text()), field("tree", node_snapshot(c))}};
         }});
}

TypeRef extension_runner_snapshot(TypeCollection& c) {
    return c.named({"ExtensionRunnerSnapshot", "background::extension_runner", "", [](TypeCollection& c) {
                        // RuntimeSnapshot holds this record in a field that is also called
                        // active_trees, so the list is reached as active_trees.active_trees.
                        return Record{{field("active_trees", list_of(active_tree_snapshot(c)))}};
                    }});
}

TypeRef extension_logic_info(TypeCollection& c) {
    return c.named({"ExtensionLogicInfo", "commands::debug", "", [](TypeCollection& c) {
                        return Record{{field("extension_id", text()), field("extension_name", text()),
                                       field("tree", node_snapshot(c))}};
                    }});
}

TypeRef fsm_system_info(TypeCollection& c) {
    return c.named({"FsmSystemInfo", "commands::debug", " 1 つの FSM の定義 + 現在状態 + BT 登録情報をまとめた型",
                    [](TypeCollection& c) {
                        // States appear in two forms: bt_registered_states lists StateKey values,
                        // while current_state and the keys of static_logics are plain state names.
                        return Record{
                            {field("definition", fsm_definition(c)), field("current_state", text()),
                             field("bt_registered_states", list_of(state_key(c)),
                                   " この FSM に登録されている BT の状態名リスト（StateKey 形式）"),
                             field("static_logics", map_of(text(), list_of(extension_logic_info(c))),
                                   " ステート名 -> そのステートに登録されている Extension ごとのロジック情報")}};
                    }});
}

TypeRef system_definition(TypeCollection& c) {
    return c.named({"SystemDefinition", "commands::debug",
                    " アプリ全体のシステム定義（起動時に一度取得してキャッシュする）", [](TypeCollection& c) {
                        return Record{{field("fsms", list_of(fsm_system_info(c))),
                                       field("extensions", list_of(extension_info(c)))}};
                    }});
}

TypeRef fsm_state_info(TypeCollection& c) {
    return c.named(
        {"FsmStateInfo", "commands::debug", "", [](TypeCollection&) {
             return Record{{field("fsm_id", text()), field("state", text()), field("telemetry", optional_of(text()))}};
         }});
}

TypeRef runtime_snapshot(TypeCollection& c) {
    return c.named({"RuntimeSnapshot", "commands::debug", "", [](TypeCollection& c) {
                        // ExtensionInfo and FlowLogEntry are also reached from other commands;
                        // calling their builders again is how a shared type is referred to, under
                        // the same name.
                        return Record{{field("timestamp_ms", f64()), field("fsm_states", list_of(fsm_state_info(c))),
                                       field("extensions", list_of(extension_info(c))),
                                       field("active_trees", extension_runner_snapshot(c)),
                                       field("flow_logs", list_of(flow_log_entry(c)))}};
                    }});
}

// --- subsystems 7 and 9 -------------------------------------------------------------------

TypeRef search_fragment(TypeCollection& c) {
    return c.named({"SearchFragment", "search", "", [](TypeCollection&) {
                        return Record{{field("text", text()), field("paragraph_id", optional_of(text()))}};
                    }});
}

TypeRef search_result(TypeCollection& c) {
    return c.named({"SearchResult", "search", "", [](TypeCollection& c) {
                        return Record{{field("node_id", text()), field("title", text()),
                                       field("fragments", list_of(search_fragment(c)))}};
                    }});
}

TypeRef achievements_summary(TypeCollection& c) {
    return c.named({"AchievementsSummary", "commands::achievements", "", [](TypeCollection&) {
                        return Record{{field("current_streak", i32()), field("longest_streak", i32()),
                                       field("last_updated_at", i64())}};
                    }});
}

}  // namespace

// Braced lists are evaluated left to right and the commands are pushed one after another, so the
// builders called here run in a fixed order; moving a command also changes when its types are
// first named.
std::vector<CommandDescription> collect_debug_command_types(TypeCollection& c) {
    std::vector<CommandDescription> out;
    // The result wraps nothing(): success carries no value, but the command can still answer with
    // an error.
    out.push_back({"log_batch", true, "", {{"entries", list_of(app_log_entry(c))}}, result_of(nothing())});
    out.push_back({"get_log_info", true, "", {}, result_of(log_info(c))});
    out.push_back({"get_runtime_snapshot",
                   true,
                   " 現在のアプリ実行状態全体のスナップショットを返す。\n FsmVisualizer から定期的に呼び出される。",
                   {},
                   result_of(runtime_snapshot(c))});
    out.push_back(
        {"get_system_definition",
         true,
         " アプリ全体の FSM 定義 + 拡張機能情報を返す。\n 起動後一度だけ呼び出せば、アプリの全体構造が把握できる。",
         {},
         result_of(system_definition(c))});
    out.push_back({"get_flow_logs", true, "", {}, result_of(list_of(flow_log_entry(c)))});
    out.push_back(
        {"get_wr_achievements_summary", true, "", {{"project_id", text()}}, result_of(achievements_summary(c))});
    out.push_back({"recalculate_achievements", true, "", {{"project_id", text()}}, result_of(achievements_summary(c))});
    out.push_back({"cmd_search_project", true, "", {{"query", text()}}, result_of(list_of(search_result(c)))});
    // The one command with false in second place and a bare u32 as its result; the other nine pass
    // true and wrap theirs in result_of.
    out.push_back({"calculate_pages",
                   false,
                   "",
                   {{"char_count", u32()}, {"chars_per_line", u32()}, {"lines_per_page", u32()}},
                   u32()});
    // Takes the path of a node where calculate_pages takes a character count, and its u32 is
    // wrapped in result_of, so it can report an error.
    out.push_back({"calculate_node_pages",
                   true,
                   "",
                   {{"rel_path", text()}, {"chars_per_line", u32()}, {"lines_per_page", u32()}},
                   result_of(u32())});
    return out;
}

}  // namespace commands::debug
