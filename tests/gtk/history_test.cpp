// The editor's history through the Edit menu: its Undo and Redo take one step each, as Ctrl+Z
// and Ctrl+Shift+Z do.
#include "gtk/desk_support.hpp"

#include <X11/keysym.h>

namespace gui_test {
namespace {

TEST_F(ChapterTest, TheEditMenusUndoAndRedoTakeOneStepEach) {
    const fs::path project = chapter_project("History");
    const auto keys = open_chapter(project);
    ASSERT_TRUE(keys);
    Keyboard& keyboard = *keys;
    // Three steps: each word saved (so a pause stands) before the next.
    fs::path chapter;
    std::string typed;
    for (const std::string word : {"one", "two", "six"}) {
        keyboard.type(word);
        typed += word;
        ASSERT_TRUE(eventually([&] { return !(chapter = node_holding(project, typed + "はじめ")).empty(); }))
            << app_err();
    }
    const auto shows = [&](const std::string& text) {
        return eventually([&] { return last_report("page").find(" " + text + "はじめの一行") != std::string::npos; });
    };
    // Edit is the third menu: Undo its first entry, Redo its second.
    for (const std::string left : {"onetwo", "one", ""}) {
        choose_menu_entry(keyboard, 2, 1);
        EXPECT_TRUE(shows(left)) << "after Undo, expected " << left << ": " << last_report("page");
    }
    for (const std::string back : {"one", "onetwo", "onetwosix"}) {
        choose_menu_entry(keyboard, 2, 2);
        EXPECT_TRUE(shows(back)) << "after Redo, expected " << back << ": " << last_report("page");
    }
    EXPECT_TRUE(eventually([&] { return slurp(chapter).find("onetwosixはじめ") != std::string::npos; }))
        << slurp(chapter);
}

}  // namespace
}  // namespace gui_test
