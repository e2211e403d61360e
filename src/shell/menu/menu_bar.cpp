/*
 * Builds the menu bar as a tree of MenuItem values and hands it to the application handle. One
 * builder per top-level menu picks its labels by a Japanese flag, and build_menu_bar joins the
 * results in order. update_menu_labels drives this: it records the language, copies the recent
 * projects out of their managed state, then builds and installs a whole new bar. No item is edited
 * in place, so a change of language or of the recent list shows only after another build. What an
 * item does is not decided here; it carries just an id or a role name.
 */
#include "menu/menu_bar.hpp"

#include <optional>

namespace menu {
namespace {

using shell::MenuItem;

// One label in both languages.
struct Label {
    // Both pointers refer to string literals here, so a Label can be copied and passed by value
    // without owning its text.
    const char* en;
    const char* ja;
    const char* pick(bool japanese) const { return japanese ? ja : en; }
};

// Titles the application submenu only. The About, Hide and Quit labels spell the name out
// themselves, so a rename has to touch them too.
constexpr const char* PRODUCT = "Ostrel Vivividi";

// The role stays the same in both languages; only the label changes.
MenuItem standard(const char* role, Label label, bool ja) { return MenuItem::standard(role, label.pick(ja)); }

// Without an accelerator the optional stays empty and the item gets no shortcut. The id does not
// depend on the language, so code that reacts to it need not know which label was shown.
MenuItem custom(const char* id, Label label, bool ja, std::optional<std::string> accelerator = {}) {
    return MenuItem::action(id, label.pick(ja), std::move(accelerator));
}

MenuItem application_menu(bool ja) {
    return MenuItem::submenu(PRODUCT, {
                                          standard("about", {"About Ostrel Vivividi", "Ostrel Vivividiについて"}, ja),
                                          MenuItem::separator(),
                                          standard("services", {"Services", "サービス"}, ja),
                                          MenuItem::separator(),
                                          standard("hide", {"Hide Ostrel Vivividi", "Ostrel Vivividiを隠す"}, ja),
                                          standard("hide-others", {"Hide Others", "ほかを隠す"}, ja),
                                          standard("show-all", {"Show All", "すべてを表示"}, ja),
                                          MenuItem::separator(),
                                          standard("quit", {"Quit Ostrel Vivividi", "Ostrel Vivividiを終了"}, ja),
                                      });
}

// An entry reads as its project's name; where two projects share the name, their folders tell
// them apart.
std::string recent_label(const std::vector<recent_projects::RecentProject>& recent, std::size_t at) {
    // The position must be valid, since operator[] does not check it; open_recent_menu keeps to
    // this by counting up to recent.size().
    const auto& entry = recent[at];
    // The entry itself is skipped, or it would match its own name and show its folder every time.
    // With (Demo, /a/Demo), (Demo, /b/Demo) and (Test, /c/Test), position 0 reads "Demo — /a/Demo"
    // and position 2 just "Test".
    for (std::size_t i = 0; i < recent.size(); ++i)
        if (i != at && recent[i].name == entry.name) return entry.name + " — " + entry.path;
    return entry.name;
}

MenuItem open_recent_menu(bool ja, const std::vector<recent_projects::RecentProject>& recent) {
    std::vector<MenuItem> items;
    items.reserve(recent.size());
    // Ids follow the order of the list: the first entry gets "recent-project-0", the second
    // "recent-project-1". Such a position has a meaning only against the list this bar was built
    // from, so a reordered list needs a new bar.
    for (std::size_t i = 0; i < recent.size(); ++i)
        items.push_back(
            MenuItem::action(std::string(RECENT_PROJECT_PREFIX) + std::to_string(i), recent_label(recent, i)));
    // An empty list gives a submenu with no children rather than leaving the entry out of the File
    // menu.
    return MenuItem::submenu(Label{"Open Recent", "最近使った項目"}.pick(ja), std::move(items));
}

MenuItem file_menu(bool ja, const std::vector<recent_projects::RecentProject>& recent) {
    return MenuItem::submenu(
        Label{"File", "ファイル"}.pick(ja),
        {
            custom("new-project", {"New Project...", "新規プロジェクト..."}, ja, "CmdOrCtrl+N"),
            custom("new-sample-project", {"New Sample Project", "新規サンプルプロジェクト"}, ja, "CmdOrCtrl+Shift+N"),
            custom("open-project", {"Open Project...", "プロジェクトを開く..."}, ja, "CmdOrCtrl+O"),
            open_recent_menu(ja, recent),
            MenuItem::separator(),
            standard("close-window", {"Close Window", "ウィンドウを閉じる"}, ja),
        });
}

MenuItem edit_menu(bool ja) {
    return MenuItem::submenu(Label{"Edit", "編集"}.pick(ja),
                             {
                                 standard("undo", {"Undo", "元に戻す"}, ja),
                                 standard("redo", {"Redo", "やり直し"}, ja),
                                 MenuItem::separator(),
                                 standard("cut", {"Cut", "切り取り"}, ja),
                                 standard("copy", {"Copy", "コピー"}, ja),
                                 standard("paste", {"Paste", "貼り付け"}, ja),
                                 standard("select-all", {"Select All", "すべてを選択"}, ja),
                             });
}

MenuItem view_menu(bool ja) {
    return MenuItem::submenu(Label{"View", "表示"}.pick(ja),
                             {
                                 standard("fullscreen", {"Toggle Full Screen", "フルスクリーン"}, ja),
                             });
}

MenuItem window_menu(bool ja) {
    // Built ahead of the Window menu only to keep the nesting readable; the move below spares one
    // copy of this subtree.
    MenuItem templates = MenuItem::submenu(Label{"Layout Templates", "レイアウト配置"}.pick(ja),
                                           {
                                               custom("template-center", {"Center", "中央配置"}, ja),
                                               MenuItem::separator(),
                                               custom("template-left", {"Left Half", "左半分配置"}, ja),
                                               custom("template-right", {"Right Half", "右半分配置"}, ja),
                                               MenuItem::separator(),
                                               custom("template-tl", {"Top Left", "左上配置"}, ja),
                                               custom("template-tr", {"Top Right", "右上配置"}, ja),
                                               custom("template-bl", {"Bottom Left", "左下配置"}, ja),
                                               custom("template-br", {"Bottom Right", "右下配置"}, ja),
                                           });
    // "close-window" is also in the File menu under a longer label. Both items share the one role,
    // so they must keep the same meaning.
    return MenuItem::submenu(Label{"Window", "ウィンドウ"}.pick(ja),
                             {
                                 standard("minimize", {"Minimize", "最小化"}, ja),
                                 std::move(templates),
                                 MenuItem::separator(),
                                 standard("close-window", {"Close", "閉じる"}, ja),
                             });
}

MenuItem help_menu(bool ja) {
    // The menu event handler receives nothing but an id, so a new action needs one that no other
    // action in the bar uses.
    return MenuItem::submenu(Label{"Help", "ヘルプ"}.pick(ja),
                             {
                                 custom("open-privacy-policy", {"Privacy Policy", "プライバシーポリシー"}, ja),
                                 custom("open-terms", {"Terms of Service", "利用規約"}, ja),
                                 custom("open-support", {"Bug Report & Support", "バグ報告・相談"}, ja),
                                 MenuItem::separator(),
                                 custom("show-system-log", {"System Log", "システムログ"}, ja),
                                 custom("open-credits", {"Credits", "クレジット"}, ja),
                                 MenuItem::separator(),
                                 custom("clear-temp-data", {"Clear Temporary Data", "一時データを削除"}, ja),
                                 custom("clear-data", {"Clear All Data", "すべてのデータを消去"}, ja),
                             });
}

}  // namespace

shell::Menu build_menu_bar(bool japanese, const std::vector<recent_projects::RecentProject>& recent) {
    // The order of these calls is the order of the menus in the bar.
    shell::Menu bar;
    bar.items.push_back(application_menu(japanese));
    bar.items.push_back(file_menu(japanese, recent));
    bar.items.push_back(edit_menu(japanese));
    bar.items.push_back(view_menu(japanese));
    bar.items.push_back(window_menu(japanese));
    bar.items.push_back(help_menu(japanese));
    return bar;
}

Result<void> update_menu_labels(shell::AppHandle& app, const std::string& lang, LangState& state) {
    // An unusable language lock only loses the record; the bar is still built.
    (void)state.language.with([&](std::string& text) { text = lang; });

    // Stays empty when no recent-projects state is managed yet; the bar is then built with an
    // empty Open Recent menu instead of failing.
    std::vector<recent_projects::RecentProject> recent;
    if (auto list = app.try_state<recent_projects::RecentProjectsState>()) {
        // Copied at once: the list's lock is not held while the bar is built.
        auto copied = list->with_list([&](recent_projects::RecentList& l) { recent = l.entries; });
        // Leaves before set_menu, so nothing half-built is installed. The new language has been
        // recorded by then.
        if (!copied) return std::unexpected(copied.error());
    }

    // The language comes from the argument, not from the recorded state, so the labels are right
    // even when recording it failed.
    return app.set_menu(build_menu_bar(is_japanese(lang), recent));
}

}  // namespace menu
