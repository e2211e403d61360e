// The desk's panels and the project search by keys alone, on an imported corpus text: each
// panel is reached by its Ctrl+digit and left for the chapter again, the search lands on the
// word it found, the Activity panel counts the keys just typed, and Settings renames the
// project and checks it.
#include "gtk/desk_support.hpp"

#include <X11/keysym.h>

namespace gui_test {
namespace {

// The panel the page last wrote into the project's view state.
std::string stored_panel(const fs::path& project) {
    const auto state = read_json(project / "ui_state.json");
    return state.is_object() ? state.value("panel", "") : "";
}

struct RailPanel {
    const char* panel;
    KeySym key;
    const char* shows;  // a text only that panel shows
};

constexpr RailPanel RAIL[] = {
    {"Assets", XK_2, "Remove unused files"}, {"MultiBind", XK_3, "Binds side by side"},
    {"Activity", XK_4, "Keys today"},        {"Settings", XK_5, "Manuscript page format"},
    {"Convert", XK_6, "Export now"},
};

// Each panel by its key: shown, kept in the view state on disk, holding the keyboard; Ctrl+1
// brings the chapter back with the keyboard in it, and what is typed then reaches its file.
TEST_F(DeskTest, EveryPanelIsReachedByItsKeyAndLeftForTheChapter) {
    const auto opened = desk_keyboard();
    ASSERT_TRUE(opened);
    Keyboard& keyboard = *opened;

    for (const auto& [panel, key, shows] : RAIL) {
        keyboard.press({XK_Control_L}, key);
        EXPECT_TRUE(eventually([&] { return last_report("panel") == panel; })) << panel << ": " << last_report("panel");
        EXPECT_TRUE(page_shows({shows})) << panel << ": " << last_report("page");
        EXPECT_TRUE(eventually([&] { return stored_panel(project_) == panel; }))
            << panel << ": " << slurp(project_ / "ui_state.json");
        EXPECT_TRUE(eventually([&] { return last_report("keyboard") == "div"; }))
            << panel << " has not the keyboard: " << last_report("keyboard");

        keyboard.press({XK_Control_L}, XK_1);
        EXPECT_TRUE(eventually([&] { return last_report("panel") == "Main" && last_report("keyboard") == "editor"; }))
            << panel << " left: " << last_report("panel") << ", " << last_report("keyboard");
        EXPECT_TRUE(eventually([&] { return stored_panel(project_) == "Main"; })) << slurp(project_ / "ui_state.json");
    }
    keyboard.type("qzpanels");
    EXPECT_TRUE(eventually([&] { return !node_holding(project_, "qzpanels").empty(); })) << app_err();
}

// "quemoo" is in one chapter twice: in "Quemoocha", then alone. Down and Enter open the second
// hit with it selected; what is typed then takes its place in that chapter's file.
TEST_F(DeskTest, TheSearchOpensTheChapterOfAHitWithTheMatchSelected) {
    const auto opened = desk_keyboard();
    ASSERT_TRUE(opened);
    Keyboard& keyboard = *opened;
    const fs::path chapter = node_holding(project_, "Quemoocha");
    ASSERT_FALSE(chapter.empty());
    ASSERT_EQ(occurrences(slurp(chapter), "quemoo"), 1U);
    ASSERT_EQ(last_report("page").find("Quemoocha"), std::string::npos) << "that chapter is on show already";

    keyboard.press({XK_Control_L, XK_Shift_L}, XK_f);
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "combobox"; })) << last_report("keyboard");
    keyboard.type("quemoo");
    ASSERT_TRUE(page_shows({"2 hits in 1 node"})) << last_report("page");
    keyboard.press({}, XK_Down);
    keyboard.press({}, XK_Return);
    EXPECT_TRUE(eventually([&] { return last_report("keyboard") == "editor" && last_report("selection") == "quemoo"; }))
        << last_report("keyboard") << ", selected: " << last_report("selection");
    EXPECT_TRUE(page_shows({"Quemoocha"})) << last_report("page");
    EXPECT_EQ(last_report("page").find("2 hits in 1 node"), std::string::npos) << "the search is still over the desk";

    keyboard.type("Zz");
    EXPECT_TRUE(eventually([&] {
        const std::string now = slurp(chapter);
        return now.find("Zz") != std::string::npos && now.find("quemoo") == std::string::npos &&
               now.find("Quemoocha") != std::string::npos;
    })) << "the typed letters did not take the second hit's place\n"
        << app_err();
}

// Keys typed in the chapter are today's in the Activity panel, as the backend counted them.
TEST_F(DeskTest, TheActivityPanelShowsTheKeysJustTypedForToday) {
    const auto opened = desk_keyboard();
    ASSERT_TRUE(opened);
    Keyboard& keyboard = *opened;

    const std::string keys = "kappanokuni";
    keyboard.type(keys);
    const std::string counted = std::to_string(keys.size());
    ASSERT_TRUE(page_shows({"today " + counted + " keys"})) << last_report("page") << "\n" << app_err();
    const std::string daily = "ipc: get_wr_daily_stats ok";
    const auto reads = occurrences(app_err(), daily);
    keyboard.press({XK_Control_L}, XK_4);
    EXPECT_TRUE(page_shows({"Keys today " + counted + " "})) << last_report("page");
    // Read again once the aggregation the entry started has stored the open minute.
    EXPECT_TRUE(eventually([&] { return occurrences(app_err(), daily) >= reads + 2; })) << app_err();
    EXPECT_TRUE(page_shows({"Keys today " + counted + " "})) << last_report("page");
}

// Settings by keys: Tab into the name, a new one and Enter rename the project on disk and in
// the recent list; a to-do is added and saved; the check lists the project file; the data
// format is current; 日本語 turns the page and the menu Japanese.
TEST_F(DeskTest, SettingsRenamesKeepsAToDoChecksAndChangesTheLanguageByKeys) {
    const auto opened = desk_keyboard();
    ASSERT_TRUE(opened);
    Keyboard& keyboard = *opened;

    keyboard.press({XK_Control_L}, XK_5);
    ASSERT_TRUE(eventually([&] { return last_report("panel") == "Settings" && last_report("keyboard") == "div"; }))
        << last_report("panel") << ", " << last_report("keyboard");
    keyboard.press({}, XK_Tab);
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "input"; })) << last_report("keyboard");
    keyboard.press({XK_Control_L}, XK_a);
    keyboard.type("Kappa by keys");
    keyboard.press({}, XK_Return);
    EXPECT_TRUE(eventually([&] {
        return read_json(project_ / "project.json.zarn").value("name", "") == "Kappa by keys";
    })) << slurp(project_ / "project.json.zarn")
        << "\n"
        << app_err();
    EXPECT_TRUE(page_shows({"The project is now named “Kappa by keys”"})) << last_report("page");
    EXPECT_TRUE(eventually([&] {
        const auto recent = saved_recent();
        return recent.is_array() && !recent.empty() && recent[0].value("name", "") == "Kappa by keys";
    })) << saved_recent().dump();

    // A to-do: Add puts the keyboard in the new entry, Enter saves the list and leaves it there.
    ASSERT_TRUE(tab_to(keyboard, "Add a to-do")) << last_report("focus");
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "input"; })) << last_report("keyboard");
    keyboard.type("revise chapter one");
    keyboard.press({}, XK_Return);
    const auto todos = project_ / "config" / "todos.json";
    EXPECT_TRUE(eventually([&] {
        return read_json(todos) ==
               nlohmann::json::parse(R"({"items": [{"text": "revise chapter one", "done": false}]})");
    })) << slurp(todos);
    EXPECT_EQ(last_report("keyboard"), "input") << "the keyboard left the to-do saved from";

    ASSERT_TRUE(tab_to(keyboard, "Check the project")) << last_report("focus");
    keyboard.press({}, XK_Return);
    EXPECT_TRUE(page_shows({"Checked: 1 file, 0 issues, 0 repaired", "OK project.json.zarn"})) << last_report("page");

    ASSERT_TRUE(tab_to(keyboard, "Check the data format")) << last_report("focus");
    keyboard.press({}, XK_Return);
    EXPECT_TRUE(page_shows({"The data format 0.1.0 is current: no migration is needed"})) << last_report("page");

    ASSERT_TRUE(tab_to(keyboard, "日本語")) << last_report("focus");
    const std::string menu = "ipc: update_menu_labels ok";
    const auto labelled = occurrences(app_err(), menu);
    keyboard.press({}, XK_Return);
    EXPECT_TRUE(eventually([&] { return last_report("page").starts_with("ja: "); })) << last_report("page");
    EXPECT_TRUE(page_shows({"原稿用紙の書式"})) << last_report("page");
    EXPECT_TRUE(eventually([&] { return occurrences(app_err(), menu) > labelled; }))
        << "the menu was not labelled again";
}

// Ctrl+Shift+D shows the machines' states and the page's last calls; Escape gives the keyboard
// back to the chapter.
TEST_F(DeskTest, TheDebugViewShowsTheMachinesAndTheLastCallsByKeys) {
    const auto opened = desk_keyboard();
    ASSERT_TRUE(opened);
    Keyboard& keyboard = *opened;

    keyboard.press({XK_Control_L, XK_Shift_L}, XK_d);
    EXPECT_TRUE(page_shows(
        {"State machines (debug)", "project_io Opened", "ui_panel Main", "Recent IPC calls", "cmd_load_node_content"}))
        << last_report("page");
    EXPECT_TRUE(eventually([&] { return last_report("focus") == "Close"; })) << last_report("focus");
    keyboard.press({}, XK_Escape);
    EXPECT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("keyboard");
    EXPECT_EQ(last_report("page").find("State machines (debug)"), std::string::npos) << last_report("page");
}

}  // namespace
}  // namespace gui_test
