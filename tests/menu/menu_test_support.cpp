/*
 * Builds the JSON that the menu tests compare installed bars with, and fills the recent-projects
 * list they start from. The expected bar comes from constant tables that hold both languages side
 * by side: each table is rendered in the chosen language into the children of one submenu, and
 * children of a nested submenu are rendered first and handed in. Nothing here asks the product's
 * own menu code for a label, so a label, id or order changed there must be changed in these tables
 * as well.
 */
#include "menu_test_support.hpp"

#include <gtest/gtest.h>

#include "json/value.hpp"
#include "recent_projects/recent_projects.hpp"
#include "support/app_backend.hpp"

namespace menu_test {

// Writes straight into the shared state, so the list keeps the order and the duplicates of the
// names given, and the bar is not rebuilt until the next label update. A failed ASSERT_TRUE leaves
// only this function; the calling test goes on with the failure recorded.
void set_recent(test_support::Backend& b, const std::vector<std::string>& names) {
    using recent_projects::RecentList;
    ASSERT_TRUE(b.app->state<recent_projects::RecentProjectsState>().with_list([&](RecentList& list) {
        // Clearing first makes repeated calls replace the list; an empty set of names leaves it
        // empty.
        list.entries.clear();
        // The folder follows from the name: "d" gets "/novels/d", and a name given twice gets the
        // same folder twice.
        for (const auto& name : names) list.entries.push_back({name, "/novels/" + name, std::nullopt});
    }));
}

namespace {

// Without an accelerator the key is still present with the value null. The bars are compared
// exactly, so leaving the key out would count as a difference.
json::Value action(const char* id, const char* label, const char* accelerator = nullptr) {
    return json::Value{{"kind", "action"},
                       {"id", id},
                       {"label", label},
                       {"accelerator", accelerator ? json::Value(accelerator) : json::Value(nullptr)},
                       {"enabled", true}};
}

// Standard items are identified by a role in place of an id and carry no accelerator key.
json::Value standard(const char* role, const char* label) {
    return json::Value{{"kind", "standard"}, {"role", role}, {"label", label}, {"enabled", true}};
}

json::Value separator() { return json::Value{{"kind", "separator"}}; }

json::Value submenu(const char* label, json::Value children) {
    return json::Value{{"kind", "submenu"}, {"label", label}, {"enabled", true}, {"children", std::move(children)}};
}

// One entry of a submenu: kind, id or role, English label, Japanese label,
// accelerator. "-" is a separator; "submenu" rows are filled in by the caller.
struct Row {
    // Selects the branch in entries(), which also decides which of the other fields are read.
    const char* kind;
    // Written out as the id of an action but as the role of a standard item; null in separator and
    // submenu rows.
    const char* id = nullptr;
    // The null defaults here and below let a separator row be written as just {"-"}.
    const char* en = nullptr;
    const char* ja = nullptr;
    const char* accelerator = nullptr;
};

const std::vector<Row> APPLICATION = {
    {"standard", "about", "About Ostrel Vivividi", "Ostrel Vivividiについて"},
    {"-"},
    {"standard", "services", "Services", "サービス"},
    {"-"},
    {"standard", "hide", "Hide Ostrel Vivividi", "Ostrel Vivividiを隠す"},
    {"standard", "hide-others", "Hide Others", "ほかを隠す"},
    {"standard", "show-all", "Show All", "すべてを表示"},
    {"-"},
    {"standard", "quit", "Quit Ostrel Vivividi", "Ostrel Vivividiを終了"},
};
const std::vector<Row> FILE_MENU = {
    {"action", "new-project", "New Project...", "新規プロジェクト...", "CmdOrCtrl+N"},
    {"action", "new-sample-project", "New Sample Project", "新規サンプルプロジェクト", "CmdOrCtrl+Shift+N"},
    {"action", "open-project", "Open Project...", "プロジェクトを開く...", "CmdOrCtrl+O"},
    {"submenu", nullptr, "Open Recent", "最近使った項目"},
    {"-"},
    {"standard", "close-window", "Close Window", "ウィンドウを閉じる"},
};
const std::vector<Row> EDIT = {
    {"standard", "undo", "Undo", "元に戻す"},
    {"standard", "redo", "Redo", "やり直し"},
    {"-"},
    {"standard", "cut", "Cut", "切り取り"},
    {"standard", "copy", "Copy", "コピー"},
    {"standard", "paste", "Paste", "貼り付け"},
    {"standard", "select-all", "Select All", "すべてを選択"},
};
const std::vector<Row> VIEW = {{"standard", "fullscreen", "Toggle Full Screen", "フルスクリーン"}};
// Uses the same close-window role as the File menu but with a shorter label, so the two rows must
// not be merged.
const std::vector<Row> WINDOW = {
    {"standard", "minimize", "Minimize", "最小化"},
    {"submenu", nullptr, "Layout Templates", "レイアウト配置"},
    {"-"},
    {"standard", "close-window", "Close", "閉じる"},
};
// Held in a table of its own because a Row has no place for children; it is rendered separately
// and passed in for the submenu row of WINDOW.
const std::vector<Row> LAYOUT_TEMPLATES = {
    {"action", "template-center", "Center", "中央配置"},
    {"-"},
    {"action", "template-left", "Left Half", "左半分配置"},
    {"action", "template-right", "Right Half", "右半分配置"},
    {"-"},
    {"action", "template-tl", "Top Left", "左上配置"},
    {"action", "template-tr", "Top Right", "右上配置"},
    {"action", "template-bl", "Bottom Left", "左下配置"},
    {"action", "template-br", "Bottom Right", "右下配置"},
};
const std::vector<Row> HELP = {
    {"action", "open-privacy-policy", "Privacy Policy", "プライバシーポリシー"},
    {"action", "open-terms", "Terms of Service", "利用規約"},
    {"action", "open-support", "Bug Report & Support", "バグ報告・相談"},
    {"-"},
    {"action", "show-system-log", "System Log", "システムログ"},
    {"action", "open-credits", "Credits", "クレジット"},
    {"-"},
    {"action", "clear-temp-data", "Clear Temporary Data", "一時データを削除"},
    {"action", "clear-data", "Clear All Data", "すべてのデータを消去"},
};

// Puts the same nested children into every submenu row it meets, which works as long as a table
// has at most one such row. Tables without one leave the argument at its empty default.
json::Value entries(const std::vector<Row>& rows, bool ja, const json::Value& nested = json::Value::array()) {
    json::Value out = json::Value::array();
    for (const auto& row : rows) {
        // Null for a separator row, whose branch does not use it.
        const char* label = ja ? row.ja : row.en;
        // Converted to std::string so that the comparisons below look at the text and not at
        // pointer values. A kind that matches none of them is treated as a submenu, so a mistyped
        // kind shows up as a wrong entry, not as an error.
        const std::string kind = row.kind;
        if (kind == "-")
            out.push_back(separator());
        else if (kind == "standard")
            out.push_back(standard(row.id, label));
        else if (kind == "action")
            out.push_back(action(row.id, label, row.accelerator));
        else
            out.push_back(submenu(label, nested));
    }
    return out;
}

}  // namespace

// The labels are taken as the finished item texts, with any folder already appended by the test.
// Ids count from 0 in list order, so {"短編", "長編"} gives recent-project-0 for 短編 and
// recent-project-1 for 長編.
json::Value expected_menu_bar(bool ja, const std::vector<std::string>& recent_labels) {
    json::Value recent = json::Value::array();
    for (std::size_t i = 0; i < recent_labels.size(); ++i)
        recent.push_back(action(("recent-project-" + std::to_string(i)).c_str(), recent_labels[i].c_str()));
    // The order of the submenus is part of the comparison. The application menu keeps one title in
    // both languages, while its entries are still translated.
    return json::Value::array({
        submenu("Ostrel Vivividi", entries(APPLICATION, ja)),
        submenu(ja ? "ファイル" : "File", entries(FILE_MENU, ja, recent)),
        submenu(ja ? "編集" : "Edit", entries(EDIT, ja)),
        submenu(ja ? "表示" : "View", entries(VIEW, ja)),
        submenu(ja ? "ウィンドウ" : "Window", entries(WINDOW, ja, entries(LAYOUT_TEMPLATES, ja))),
        submenu(ja ? "ヘルプ" : "Help", entries(HELP, ja)),
    });
}

}  // namespace menu_test
