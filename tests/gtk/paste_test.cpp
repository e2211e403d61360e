// A large paste in the real window: the writer is told it runs while the editor takes it in.
#include <regex>
#include <string>

#include "gtk/desk_support.hpp"

#include <X11/keysym.h>

namespace gui_test {
namespace {

// The chapter copied whole and pasted at its end by keys: the status line names the characters
// being pasted before the editor takes them in, and says nothing of it once they are in the
// chapter's file.
TEST_F(ChapterTest, ALargePasteSaysThatItRunsUntilItIsIn) {
    std::string text = FIRST_LINE;
    std::string line;
    for (int i = 0; i < 20; ++i) line += "あいうえお";
    for (int i = 0; i < 120; ++i) text += "\n" + line;
    const auto project = recent_project_with_chapter("Long", text + "\n");
    const auto keyboard = open_chapter(project);
    ASSERT_TRUE(keyboard);

    // The count as the page's locale writes it: with or without a thousands separator.
    const std::regex pasting("Pasting 12,?006 characters…");
    keyboard->press({XK_Control_L}, XK_a);
    keyboard->press({XK_Control_L}, XK_c);
    keyboard->press({XK_Control_L}, XK_End);
    keyboard->press({XK_Control_L}, XK_v);
    EXPECT_TRUE(eventually([&] { return std::regex_search(app_err(), pasting); })) << last_report("page");
    EXPECT_TRUE(eventually([&] { return occurrences(slurp(node_holding(project, FIRST_LINE)), FIRST_LINE) == 2; }))
        << "the paste is not in the chapter's file";
    EXPECT_TRUE(eventually([&] { return last_report("page").find("Pasting") == std::string::npos; }))
        << last_report("page");
}

}  // namespace
}  // namespace gui_test
