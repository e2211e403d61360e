// The writer's desk by keys alone, on an imported corpus text: what is typed reaches the node's
// file and the statistics, undo takes it back, and the binder renames, reorders, adds and
// trashes chapters on disk.

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "gtk/desk_support.hpp"
#include "support/small_tmpfs.hpp"

#include <X11/keysym.h>

namespace gui_test {
namespace {

// Typed, the letters reach the open chapter's file; Ctrl+Z, then a save, takes them out again,
// and so does the Edit menu's Undo.
TEST_F(DeskTest, WhatIsTypedInTheOpenChapterReachesItsFileAndUndoTakesItBack) {
    const auto before = files_in(project_ / "nodes");
    ASSERT_TRUE(node_holding(project_, "xyz").empty());
    const auto window = open_desk();
    ASSERT_TRUE(window) << last_report("page") << "\n" << app_err();
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    keyboard.focus(window->id);

    keyboard.type("xyz");
    fs::path typed_in;
    ASSERT_TRUE(eventually([&] { return !(typed_in = node_holding(project_, "xyz")).empty(); }))
        << last_report("page") << "\n"
        << app_err();
    keyboard.press({XK_Control_L}, XK_z);
    keyboard.press({XK_Control_L}, XK_s);
    EXPECT_TRUE(eventually([&] { return slurp(typed_in).find("xyz") == std::string::npos; })) << slurp(typed_in);
    EXPECT_EQ(slurp(typed_in), before.at(typed_in)) << "undone, the chapter is not written back as it was";

    // Edit ▸ Undo: the Edit menu is the third, Undo its first entry.
    keyboard.type("xyz");
    ASSERT_TRUE(eventually([&] { return slurp(typed_in).find("xyz") != std::string::npos; })) << app_err();
    choose_menu_entry(keyboard, 2, 1);
    keyboard.press({XK_Control_L}, XK_s);
    EXPECT_TRUE(eventually([&] { return slurp(typed_in).find("xyz") == std::string::npos; })) << slurp(typed_in) << "\n"
                                                                                              << app_err();
}

// Quit right after typing: the words are in the chapter's file after the exit, and every key
// is in the statistics.
TEST_F(DeskTest, WordsTypedRightBeforeCtrlQAreOnDiskAndEveryKeyIsCounted) {
    const auto sqlite = find_program("sqlite3");
    if (!sqlite) {
        if (std::getenv("CI") != nullptr) FAIL() << "sqlite3 is missing: scripts/setup installs it";
        GTEST_SKIP() << "sqlite3 is not installed (scripts/setup installs it): the statistics are not read";
    }
    const auto window = open_desk();
    ASSERT_TRUE(window) << last_report("page") << "\n" << app_err();
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    keyboard.focus(window->id);

    const std::string words = "mizu no oto";
    keyboard.type(words);
    ASSERT_TRUE(page_shows({words})) << last_report("page");
    keyboard.press({XK_Control_L}, XK_q);
    ASSERT_EQ(app_->wait_exit(DEADLINE), std::optional<int>(0)) << app_err();

    EXPECT_FALSE(node_holding(project_, words).empty()) << "the words were lost at the exit";
    const auto statistics = root_ / "data" / "statistics.db";
    EXPECT_EQ(capture({sqlite->string(), statistics.string(), "select sum(key_count) from writing_chunks"}),
              std::to_string(words.size()) + "\n")
        << app_err();
}

// A chapter holding what the editor does not show (an image's alternative text, font sizes of
// levels 0, 5 and -7, a colour wrapper of no colour, a video provider "YouTube", a ruby over two
// texts): typed into, every value is saved with the words; the typing undone, the file is
// written back byte for byte as it was.
TEST_F(GuiTest, AChapterKeepsWhatTheEditorDoesNotShowAndSavedUnchangedIsAsItWas) {
    const fs::path project = recent_project_with_chapter("Stored", "仮の文\n");
    const fs::path chapter = node_holding(project, "仮の文");
    ASSERT_FALSE(chapter.empty()) << app_err();
    const auto element = [](int n, nlohmann::ordered_json node) {
        return nlohmann::ordered_json{{"attributes",
                                       {{"id", "0190a0b4-0000-7000-8000-00000000000" + std::to_string(n)},
                                        {"extra", nlohmann::ordered_json::object()}}},
                                      {"node", std::move(node)}};
    };
    const auto text = [](const char* words) { return nlohmann::ordered_json{{"type", "text"}, {"data", words}}; };
    const auto wrapped = [&](const char* type, const char* key, nlohmann::ordered_json value, const char* words) {
        return nlohmann::ordered_json{{"type", type}, {"data", {{key, std::move(value)}, {"content", text(words)}}}};
    };
    nlohmann::ordered_json file = nlohmann::ordered_json::parse(slurp(chapter));
    file["content"] = {
        {"type", "root"},
        {"data",
         {element(1, {{"type", "paragraph"},
                      {"data",
                       {text("前"),
                        wrapped("font_size", "level", 0, "零"),
                        wrapped("font_size", "level", 5, "大"),
                        wrapped("font_size", "level", -7, "小"),
                        wrapped("color", "color", "", "色"),
                        {{"type", "ruby"}, {"data", {{"base", {text("漢"), text("字")}}, {"text", "かんじ"}}}},
                        {{"type", "image"}, {"data", {{"src", "inline-picture"}, {"alt", "挿絵"}}}}}}}),
          element(2, {{"type", "image"}, {"data", {{"src", "picture"}, {"alt", "alt text"}}}}),
          element(3, {{"type", "video"}, {"data", {{"src", "film"}, {"provider", "YouTube"}}}})}}};
    const std::string stored = file.dump(2);
    std::ofstream(chapter, std::ios::binary | std::ios::trunc) << stored;
    std::string typed_in = stored;
    typed_in.replace(typed_in.find("\"前\""), std::string("\"前\"").size(), "\"x前\"");

    ASSERT_TRUE(launch_showing(project) && page_shows({"前零大小色漢字"})) << last_report("page") << "\n" << app_err();
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("keyboard");
    keyboard.press({XK_Control_L}, XK_Home);
    keyboard.type("x");
    keyboard.press({XK_Control_L}, XK_s);
    EXPECT_TRUE(eventually([&] { return slurp(chapter) == typed_in; })) << slurp(chapter) << "\n" << app_err();
    keyboard.press({XK_Control_L}, XK_z);
    keyboard.press({XK_Control_L}, XK_s);
    EXPECT_TRUE(eventually([&] { return slurp(chapter) == stored; })) << slurp(chapter) << "\n" << app_err();
}

// A gaiji whose annotation names a JIS X 0213 cell or a code point is drawn as that character,
// a ruby over one stands over it and its base, and the chapter left unchanged keeps the notation.
TEST_F(GuiTest, AGaijiNamedByItsCodeShowsAsItsCharacterWithItsRubyOverIt) {
    const fs::path project =
        recent_project_with_chapter("Gaiji",
                                    "兪※［＃「木＋越」、第3水準1-86-11］《ゆゑつ》と※［＃「人＋丿」、第4水準2-1-"
                                    "1］と※［＃「口＋亡」、U+5301］の話\n");
    const fs::path chapter = node_holding(project, "の話");
    ASSERT_FALSE(chapter.empty()) << app_err();
    const std::string stored = slurp(chapter);
    ASSERT_NE(stored.find("第3水準1-86-11"), std::string::npos) << stored;

    ASSERT_TRUE(launch_showing(project) && page_shows({"と𠂉と匁の話"})) << last_report("page") << "\n" << app_err();
    EXPECT_TRUE(eventually([&] { return last_report("rubies") == "兪樾/ゆゑつ/over"; })) << last_report("rubies");
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("keyboard");
    keyboard.press({XK_Control_L}, XK_q);
    ASSERT_EQ(app_->wait_exit(DEADLINE), std::optional<int>(0)) << app_err();
    EXPECT_EQ(slurp(chapter), stored);
}

// A chapter of sixty thousand characters: what is typed at its end after Ctrl+End is saved with
// every line of it, and the chapter opens again scrolled to where the caret was.
TEST_F(GuiTest, ALongChapterKeepsEveryLineAndOpensAgainWhereTheCaretWas) {
    std::string text;
    for (int line = 0; line < 600; ++line) text += "行" + std::to_string(line) + std::string(30, 'a') + "\n";
    const fs::path project = recent_project_with_chapter("Long", text);
    ASSERT_TRUE(launch_showing(project) && page_shows({"行0a"})) << last_report("page") << "\n" << app_err();
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("keyboard");

    keyboard.press({XK_Control_L}, XK_End);
    keyboard.type("zqx");
    ASSERT_TRUE(eventually([&] { return last_report("page").find("aazqx") != std::string::npos; }));
    keyboard.press({XK_Control_L}, XK_q);
    ASSERT_EQ(app_->wait_exit(DEADLINE), std::optional<int>(0)) << app_err();
    const fs::path chapter = node_holding(project, "zqx");
    ASSERT_FALSE(chapter.empty()) << "the typed letters were lost";
    const std::string saved = slurp(chapter);
    for (int line = 0; line < 600; ++line)
        ASSERT_NE(saved.find("行" + std::to_string(line) + "a"), std::string::npos) << "line " << line << " was lost";

    ASSERT_TRUE(launch_showing(project) && page_shows({"aazqx"})) << app_err();
    EXPECT_TRUE(eventually([&] { return last_report("view").find("aazqx") != std::string::npos; }))
        << "the chapter opened away from its caret: " << last_report("view").substr(0, 200);
    keyboard.type("w");
    EXPECT_TRUE(eventually([&] { return slurp(chapter).find("zqxw") != std::string::npos; })) << app_err();
}

// The caret and a landed match are drawn below the sticky toolbar, and each chapter opens at
// its own place: a long chapter paged down, then a short one opened at its start and typed
// into, the long one back where it was left, a search hit above the view landed in sight,
// Ctrl+Home at the start, and a hit below the view landed with the bubble in sight under it.
TEST_F(GuiTest, TheCaretAndALandedMatchStayInSightAndEachChapterOpensAtItsOwnPlace) {
    std::string text = "長い章［＃「長い章」は大見出し］\n";
    for (int line = 0; line < 600; ++line)
        text += line == 300 ? "mejirushi no gyou\n" : "行" + std::to_string(line) + std::string(30, 'a') + "\n";
    text += "短い章［＃「短い章」は大見出し］\n短い本文。\n";
    const fs::path project = recent_project_with_chapter("Two", text);
    ASSERT_TRUE(launch_showing(project) && page_shows({"長い章", "短い章", "行0a"})) << last_report("page") << "\n"
                                                                                     << app_err();
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("keyboard");
    const auto at = [&](const std::string& top) {
        return eventually([&] { return last_report("sight") == "in" && last_report("top") == top; });
    };
    // The binder's keyboard, a step to the row of that title, Enter.
    const auto open_row = [&](KeySym step, const std::string& title) {
        keyboard.press({XK_Control_L, XK_Alt_L}, XK_b);
        if (!eventually([&] { return last_report("keyboard") == "treeitem"; })) return false;
        keyboard.press({}, step);
        if (!eventually([&] { return last_report("focus").starts_with(title); })) return false;
        keyboard.press({}, XK_Return);
        return eventually([&] { return last_report("keyboard") == "editor"; });
    };

    // Each page down on show before the next, so that the place left is the second's.
    std::string left_at = "長い章";
    for (int page = 0; page < 2; ++page) {
        const std::string before = left_at;
        keyboard.press({}, XK_Page_Down);
        ASSERT_TRUE(eventually([&] {
            left_at = last_report("top");
            return last_report("sight") == "in" && left_at.starts_with("行") && left_at != before;
        })) << last_report("sight")
            << ", top: " << left_at;
    }

    // The place once the page's scrolls have settled: the same at two looks in a row.
    ASSERT_TRUE(eventually([&] {
        const std::string now = last_report("top");
        return std::exchange(left_at, now) == now;
    }));
    ASSERT_TRUE(open_row(XK_Down, "短い章")) << last_report("keyboard") << " " << last_report("focus");
    EXPECT_TRUE(at("短い章")) << "the short chapter opened at " << last_report("top") << ": " << last_report("sight");
    keyboard.type("kqz");
    EXPECT_TRUE(eventually([&] { return last_report("page").find("kqz") != std::string::npos; }));
    EXPECT_TRUE(eventually([&] { return last_report("sight") == "in"; })) << "typed: " << last_report("sight");

    ASSERT_TRUE(open_row(XK_Up, "長い章")) << last_report("keyboard") << " " << last_report("focus");
    EXPECT_TRUE(at(left_at)) << "the long chapter, left at " << left_at << ", opened at " << last_report("top") << ": "
                             << last_report("sight");

    keyboard.press({XK_Control_L}, XK_End);
    ASSERT_TRUE(eventually([&] {
        return last_report("sight") == "in" && last_report("view").find("行599") != std::string::npos;
    })) << last_report("sight")
        << ", view: " << last_report("view");
    keyboard.press({XK_Control_L, XK_Shift_L}, XK_f);
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "combobox"; })) << last_report("keyboard");
    keyboard.type("mejirushi");
    ASSERT_TRUE(page_shows({"1 hit in 1 node"})) << last_report("page");
    keyboard.press({}, XK_Return);
    EXPECT_TRUE(eventually([&] {
        return last_report("keyboard") == "editor" && last_report("selection") == "mejirushi" &&
               last_report("sight") == "in";
    })) << last_report("keyboard")
        << ", selected: " << last_report("selection") << ", " << last_report("sight");

    keyboard.press({XK_Control_L}, XK_Home);
    EXPECT_TRUE(at("長い章")) << "Ctrl+Home left the view at " << last_report("top") << ": " << last_report("sight");

    // From the start the match is below the view: it lands with room under it for the bubble.
    keyboard.press({XK_Control_L, XK_Shift_L}, XK_f);
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "combobox"; })) << last_report("keyboard");
    keyboard.press({XK_Control_L}, XK_a);
    keyboard.type("mejirushi");
    ASSERT_TRUE(page_shows({"1 hit in 1 node"})) << last_report("page");
    keyboard.press({}, XK_Return);
    EXPECT_TRUE(eventually([&] {
        return last_report("selection") == "mejirushi" && last_report("sight") == "in" &&
               last_report("bubble") == "in" && last_report("bubble-at") == "below in the pane";
    })) << last_report("selection")
        << ", " << last_report("sight") << ", the bubble " << last_report("bubble") << ", " << last_report("bubble-at");
}

// A chapter scrolled a little comes back on show with the same line first in sight, wholly below
// the toolbar, and the caret's line in sight: after a chapter that cannot be read (shown without
// the toolbar), and in a new window after a quit, twice, so that a place kept a line off shows
// as a drift. Short files: a chapter's place is scrolled to soon after the toolbar comes.
TEST_F(GuiTest, AChapterComesBackWithTheSameFirstLineInSightBelowTheToolbar) {
    std::string text = "長い章［＃「長い章」は大見出し］\n";
    for (int line = 0; line < 80; ++line) text += "行" + std::to_string(line) + "\n";
    text += "読めない章［＃「読めない章」は大見出し］\n読めない本文。\n";
    const fs::path project = recent_project_with_chapter("Back", text);
    const fs::path unreadable = node_holding(project, "読めない本文");
    ASSERT_FALSE(unreadable.empty()) << app_err();
    std::ofstream(unreadable, std::ios::trunc) << "not json";

    std::string left_at;
    const auto back_in_place = [&] {
        return eventually([&] {
            const std::string start = last_report("start");
            return last_report("sight") == "in" && last_report("top") == left_at && !start.empty() &&
                   std::stoi(start) >= -1;
        });
    };
    const auto where = [&] {
        return "left at " + left_at + ", shown at " + last_report("top") + " starting " + last_report("start") +
               " px below the toolbar; the caret " + last_report("sight");
    };
    for (int opening = 0; opening < 3; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening + 1));
        ASSERT_TRUE(launch_showing(project) && page_shows({"行79"})) << last_report("page") << "\n" << app_err();
        Keyboard keyboard(display_);
        ASSERT_TRUE(keyboard.open());
        ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("keyboard");
        if (opening > 0) {
            EXPECT_TRUE(back_in_place()) << where();
        }
        if (opening == 2) break;
        // A page down and a few lines back: the first line in sight is cut by the toolbar. The
        // place left is the one that holds still between two looks.
        const std::string before = last_report("view");
        keyboard.press({}, XK_Page_Down);
        ASSERT_TRUE(eventually([&] { return last_report("view") != before; })) << before;
        for (int line = 0; line < 3; ++line) keyboard.press({}, XK_Up);
        ASSERT_TRUE(eventually([&] {
            const std::string now = last_report("top");
            return last_report("sight") == "in" && std::exchange(left_at, now) == now;
        })) << last_report("sight");
        // The binder's keyboard, a step to the other chapter, Enter; and back: three times, as
        // the place is scrolled to a frame or two after the toolbar comes back.
        for (int round = 0; opening == 0 && round < 3; ++round) {
            for (const auto& [step, title] : {std::pair{XK_Down, "読めない章"}, std::pair{XK_Up, "長い章"}}) {
                keyboard.press({XK_Control_L, XK_Alt_L}, XK_b);
                ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "treeitem"; }))
                    << last_report("keyboard");
                keyboard.press({}, step);
                ASSERT_TRUE(eventually([&] { return last_report("focus").starts_with(title); }))
                    << last_report("focus");
                keyboard.press({}, XK_Return);
                ASSERT_TRUE(page_shows({step == XK_Down ? "This node cannot be read" : "行79"})) << last_report("page");
            }
            ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("keyboard");
            EXPECT_TRUE(back_in_place()) << "back from the chapter that cannot be read: " << where();
        }
        keyboard.press({XK_Control_L}, XK_q);
        ASSERT_EQ(app_->wait_exit(DEADLINE), std::optional<int>(0)) << app_err();
    }
}

// A chapter that fits the pane stands wholly below the toolbar, its editor's focus ring too, and
// is not scrolled: as it opens, typed at its end, and opened again after a quit. A click on the
// pane below its last line writes at its end; Ctrl+Alt+B after that click shows the binder's
// row with its ring.
TEST_F(GuiTest, AChapterThatFitsThePaneStandsBelowTheToolbarAndAClickBelowItWritesAtItsEnd) {
    const std::string first = "今日は雨が降っていた。";
    std::string text = first + "\n";
    for (const char* line : {"私は青い傘を持って、駅まで歩いた。", "夜にはやんでいた。", "星が見えた。",
                             "風が強かった。", "雲もなかった。", "山が見えた。", "昼になった。"})
        text += std::string(line) + "\n";
    const fs::path project = recent_project_with_chapter("Fits", text);
    const auto number = [&](const std::string& kind) {
        const std::string value = last_report(kind);
        return !value.empty() && (std::isdigit(static_cast<unsigned char>(value[0])) || value[0] == '-')
                   ? std::optional<int>(std::stoi(value))
                   : std::nullopt;
    };
    const auto fits = [&] {
        return eventually([&] {
            return last_report("top") == first && number("start") >= 0 && number("edge") >= 0 &&
                   number("overflow") == 0;
        });
    };
    const auto where = [&] {
        return "first in sight " + last_report("top") + " starting " + last_report("start") +
               " px below the toolbar, the ring " + last_report("edge") + ", scrolling " + last_report("overflow") +
               " px; the caret " + last_report("sight");
    };
    ASSERT_TRUE(launch_showing(project) && page_shows({first, "昼になった。"})) << last_report("page") << "\n"
                                                                                << app_err();
    auto keyboard = std::make_unique<Keyboard>(display_);
    ASSERT_TRUE(keyboard->open());
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("keyboard");
    EXPECT_TRUE(fits()) << "opened: " << where();

    keyboard->press({XK_Control_L}, XK_End);
    keyboard->type("owari");
    ASSERT_TRUE(eventually([&] { return last_report("page").find("昼になった。owari") != std::string::npos; }));
    EXPECT_TRUE(fits()) << "typed at the end: " << where();
    keyboard->press({XK_Control_L}, XK_q);
    ASSERT_EQ(app_->wait_exit(DEADLINE), std::optional<int>(0)) << app_err();

    ASSERT_TRUE(launch_showing(project) && page_shows({"owari"})) << last_report("page") << "\n" << app_err();
    keyboard = std::make_unique<Keyboard>(display_);
    ASSERT_TRUE(keyboard->open());
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("keyboard");
    EXPECT_TRUE(fits()) << "opened again: " << where();

    // The pane's page pixels start below the window's menu bar.
    const auto window = find_window();
    ASSERT_TRUE(window);
    Pointer pointer(display_);
    ASSERT_TRUE(pointer.open());
    // A click at the point of the page the report of that kind names.
    const auto click_at = [&](const std::string& kind) {
        if (!eventually([&] { return last_report(kind) != "none" && !last_report(kind).empty(); })) return false;
        std::istringstream place(last_report(kind));
        int x = 0, y = 0, page_width = 0, page_height = 0;
        place >> x >> y >> page_width >> page_height;
        pointer.move(window->x + x, window->y + window->height - page_height + y);
        pointer.click();
        return true;
    };
    ASSERT_TRUE(click_at("below")) << last_report("below");
    keyboard->type("click");
    EXPECT_TRUE(eventually([&] { return last_report("page").find("owariclick") != std::string::npos; }))
        << "the keyboard went to " << last_report("keyboard") << " " << last_report("focus");

    // The keyboard in the text by a click, then in the binder by its key.
    ASSERT_TRUE(click_at("last line")) << last_report("last line");
    keyboard->press({XK_Control_L, XK_Alt_L}, XK_b);
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "treeitem"; })) << last_report("keyboard");
    EXPECT_TRUE(eventually([&] { return last_report("ring") == last_report("focus") + ": shown"; }))
        << last_report("ring");
}

// The zen mode button under the pointer says what it does in the page, not in a tooltip window
// of its own, which would stay where it was once the pointer's button had gone: pressed, the
// toolbar goes and nothing of its hint stays over the text.
TEST_F(ChapterTest, ZenModeLeavesNoTooltipOverTheText) {
    const auto keys = open_chapter(chapter_project("Zen"));
    ASSERT_TRUE(keys);
    const auto window = find_window();
    ASSERT_TRUE(window);
    Pointer pointer(display_);
    ASSERT_TRUE(pointer.open());
    ASSERT_TRUE(eventually([&] { return last_report("zen") != "none" && !last_report("zen").empty(); }));
    std::istringstream place(last_report("zen"));
    int x = 0, y = 0, width = 0, height = 0, page_width = 0, page_height = 0;
    place >> x >> y >> width >> height >> page_width >> page_height;
    // The page fills the window below its menu bar; the pointer comes onto the button from its left.
    const int page_top = window->y + window->height - page_height;
    for (const int left : {-20, width / 2 - 1, width / 2})
        pointer.move(window->x + x + left, page_top + y + height / 2);
    const auto over_the_window = [&] {
        auto shown = shown_windows(0);
        std::erase(shown, window->id);
        return shown;
    };
    // The page's hint shows after the same rest as a tooltip window would.
    EXPECT_TRUE(eventually([&] { return last_report("hint") == "Zen mode"; })) << last_report("hint");
    EXPECT_TRUE(over_the_window().empty()) << "a tooltip window over the button";

    pointer.click();
    ASSERT_TRUE(eventually([&] { return last_report("zen") == "none"; })) << last_report("zen");
    EXPECT_TRUE(eventually([&] { return over_the_window().empty() && last_report("hint") == "none"; }))
        << over_the_window().size() << " windows over the text, the page's hint: " << last_report("hint");
}

// A chapter whose file cannot be read shows no count of the chapter shown before it: the
// status line and the inspector say that its counts are not known.
TEST_F(GuiTest, AChapterThatCannotBeReadShowsNoCountsOfTheOneBefore) {
    const fs::path project = recent_project_with_chapter("Unreadable",
                                                         "一の章［＃「一の章」は大見出し］\n読める本文。\n"
                                                         "二の章［＃「二の章」は大見出し］\n読めない本文。\n");
    const fs::path unreadable = node_holding(project, "読めない本文");
    ASSERT_FALSE(unreadable.empty()) << app_err();
    std::ofstream(unreadable, std::ios::trunc) << "not json";
    ASSERT_TRUE(launch_showing(project) && page_shows({"読める本文", "6 chars"})) << last_report("page") << "\n"
                                                                                  << app_err();
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("keyboard");

    keyboard.press({XK_Control_L, XK_Alt_L}, XK_b);
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "treeitem"; })) << last_report("keyboard");
    keyboard.press({}, XK_Down);
    ASSERT_TRUE(eventually([&] { return last_report("focus").starts_with("二の章"); })) << last_report("focus");
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(page_shows({"This node cannot be read", "chars and pages unknown", "characters and pages unknown"}))
        << last_report("page");
    EXPECT_EQ(last_report("page").find("6 chars"), std::string::npos) << last_report("page");
    EXPECT_EQ(last_report("page").find("6 characters"), std::string::npos) << last_report("page");
}

// On a full disk the save's failure and the view state's stand on the status line, each on one
// line (one cut short carries its whole text as its title); with room again, the next save and
// write of the view's state take the error away.
TEST_F(ChapterTest, TheStatusLineKeepsOneLineAndAnErrorGoesWithItsCause) {
    test_support::SmallTmpfs disk(std::size_t{1} << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no small file system of our own can be mounted here";
    const fs::path project = disk / "Full";
    fs::copy(chapter_project("Full"), project, fs::copy_options::recursive);
    const auto keys = open_chapter(project);
    ASSERT_TRUE(keys);
    Keyboard& keyboard = *keys;
    keyboard.type("kept");
    ASSERT_TRUE(eventually([&] { return !node_holding(project, "kept").empty(); })) << app_err();

    fill_disk(disk / "filler");
    keyboard.type("lost");
    const std::string error = "Keeping the view's state failed";
    ASSERT_TRUE(page_shows({"unsaved: ", "No space left on device", error})) << last_report("page");
    EXPECT_TRUE(eventually([&] {
        const std::string line = last_report("status");
        return line.starts_with("one line: ") && line.find("unsaved: ") != std::string::npos &&
               line.find(error) != std::string::npos;
    })) << last_report("status");

    fs::remove(disk / "filler");
    keyboard.type("back");
    ASSERT_TRUE(eventually([&] { return !node_holding(project, "keptlostback").empty(); })) << app_err();
    EXPECT_TRUE(eventually([&] { return last_report("page").find(error) == std::string::npos; }))
        << last_report("page");
}

// The selection bubble stands inside the window, clear of the selection, with each Japanese
// label on one line: over a selection at the editor's right edge, and over the last line at the
// window's bottom, where it goes above the line.
TEST_F(GuiTest, TheSelectionBubbleStaysInsideTheWindowWithItsLabelsWhole) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "あいうえおかきくけこ";
    text += "\n";
    for (int line = 0; line < 80; ++line) text += "行" + std::to_string(line) + "\n";
    text += "終わりの行\n";
    const fs::path project = recent_project_with_chapter("Bubble", text);
    ASSERT_TRUE(launch_showing(project) && page_shows({"行79", "終わりの行"})) << last_report("page") << "\n"
                                                                               << app_err();
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("keyboard");
    ASSERT_TRUE(tab_to(keyboard, "日本語")) << last_report("focus");
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(eventually([&] { return last_report("page").starts_with("ja: "); })) << last_report("page");
    keyboard.press({XK_Control_L, XK_Alt_L}, XK_b);
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "treeitem"; })) << last_report("keyboard");
    keyboard.press({}, XK_Escape);
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("keyboard");

    struct Place {
        const char* name;
        KeySym to;  // with Ctrl: the chapter's start, then the line's end (End); its end
    };
    for (const Place& place :
         {Place{"the first line's end at the right edge", XK_Home}, Place{"the last line", XK_End}}) {
        SCOPED_TRACE(place.name);
        keyboard.press({XK_Control_L}, place.to);
        if (place.to == XK_Home) keyboard.press({}, XK_End);
        ASSERT_TRUE(eventually([&] { return last_report("bubble") == "none"; })) << last_report("bubble");
        keyboard.press({XK_Shift_L}, XK_Left);
        keyboard.press({XK_Shift_L}, XK_Left);
        ASSERT_TRUE(eventually([&] { return last_report("selection").size() == std::string("あい").size(); }))
            << last_report("selection");
        EXPECT_TRUE(eventually([&] { return last_report("bubble") == "in"; })) << last_report("bubble");
    }
}

// A long outline scrolls beneath the bind tabs: at its last rows and back at its first ones, the
// tabs are in sight and the row with the keyboard is not under them.
TEST_F(GuiTest, ALongOutlineScrollsBeneathTheBindTabs) {
    std::string text;
    for (int chapter = 1; chapter <= 60; ++chapter) {
        const std::string title = "第" + std::to_string(chapter) + "章";
        text += title + "［＃「" + title + "」は大見出し］\n本文。\n";
    }
    const fs::path project = recent_project_with_chapter("Outline", text);
    ASSERT_TRUE(launch_showing(project) && page_shows({"第1章", "第60章"})) << last_report("page") << "\n" << app_err();
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("keyboard");
    keyboard.press({XK_Control_L, XK_Alt_L}, XK_b);
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "treeitem"; })) << last_report("keyboard");
    for (const auto& [key, title] : {std::pair{XK_End, "第60章"}, std::pair{XK_Up, "第59章"},
                                     std::pair{XK_Home, "第1章"}, std::pair{XK_Down, "第2章"}}) {
        SCOPED_TRACE(title);
        keyboard.press({}, key);
        ASSERT_TRUE(eventually([&] { return last_report("focus").starts_with(title); })) << last_report("focus");
        EXPECT_TRUE(eventually([&] { return last_report("tabs") == "in sight"; })) << last_report("tabs");
    }
}

// The binder by keys: F2 renames the chapter's record, Alt+↓ moves it below its next sibling,
// Ctrl+Enter adds a chapter after it, Delete, once confirmed, moves that one to the trash, and
// Restore takes it back to its place.
TEST_F(DeskTest, TheBinderRenamesMovesAddsAndTrashesChaptersByKeys) {
    const auto window = open_desk();
    ASSERT_TRUE(window) << last_report("page") << "\n" << app_err();
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    keyboard.focus(window->id);
    const fs::path bind_file = bind_named(project_, BIND);

    // The chapter on show has the binder's keyboard.
    keyboard.press({XK_Control_L, XK_Alt_L}, XK_b);
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "treeitem"; })) << last_report("keyboard");
    const std::string shown_title = last_report("focus");
    keyboard.press({}, XK_F2);
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "input"; })) << last_report("keyboard");
    const std::string title = "Renamed by keys";
    keyboard.type(title);
    keyboard.press({}, XK_Return);
    std::string asset;
    ASSERT_TRUE(eventually([&] { return !(asset = record_titled(project_, title)).empty(); }))
        << "no record took the new title; the row read " << shown_title << "\n"
        << app_err();
    EXPECT_TRUE(page_shows({title})) << last_report("page");
    EXPECT_TRUE(eventually([&] { return last_report("keyboard") == "treeitem"; })) << last_report("keyboard");

    const auto bind = read_json(bind_file);
    std::string node;
    for (const auto& [id, entry] : bind["nodes"].items())
        if (entry.value("asset_id", "") == asset) node = id;
    auto order = top_level(bind);
    const auto at = std::find(order.begin(), order.end(), node);
    ASSERT_NE(at, order.end()) << "the renamed chapter is not at the bind's top level";
    ASSERT_NE(at + 1, order.end()) << "the chapter opened first is the last one: nothing to move below";
    std::iter_swap(at, at + 1);
    keyboard.press({XK_Alt_L}, XK_Down);
    EXPECT_TRUE(eventually([&] { return top_level(read_json(bind_file)) == order; })) << slurp(bind_file);

    // A chapter after it, opened at once.
    const auto nodes_before = files_in(project_ / "nodes").size();
    keyboard.press({XK_Control_L}, XK_Return);
    std::string added;
    ASSERT_TRUE(eventually([&] {
        const auto now = read_json(bind_file);
        for (const auto& [id, entry] : now["nodes"].items())
            if (!bind["nodes"].contains(id)) added = id;
        return !added.empty();
    })) << slurp(bind_file);
    auto with_added = order;
    with_added.insert(std::find(with_added.begin(), with_added.end(), node) + 1, added);
    EXPECT_TRUE(eventually([&] { return top_level(read_json(bind_file)) == with_added; })) << slurp(bind_file);
    EXPECT_EQ(files_in(project_ / "nodes").size(), nodes_before + 1);
    EXPECT_FALSE(record_titled(project_, "New chapter").empty());
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("keyboard");

    // Escape in the binder gives the keyboard back to the editor, where the keys type.
    keyboard.press({XK_Control_L, XK_Alt_L}, XK_b);
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "treeitem"; })) << last_report("keyboard");
    keyboard.press({}, XK_Escape);
    EXPECT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("keyboard");
    keyboard.type("qjx");
    EXPECT_TRUE(eventually([&] { return !node_holding(project_, "qjx").empty(); })) << "the keys went nowhere";

    // Delete asks first, the keyboard on OK, since the trash gives the chapter back: Enter moves it.
    keyboard.press({XK_Control_L, XK_Alt_L}, XK_b);
    ASSERT_TRUE(eventually([&] {
        return last_report("keyboard") == "treeitem" && last_report("focus").starts_with("New chapter");
    })) << last_report("focus");
    ASSERT_TRUE(press_to(keyboard, {}, XK_Delete, "OK")) << last_report("page") << "\n" << last_report("focus");
    EXPECT_TRUE(page_shows({"Move “New chapter” and everything below it to the trash?"})) << last_report("page");
    keyboard.press({}, XK_Return);
    const auto trash_file = project_ / "binds" / "trush.json";
    EXPECT_TRUE(eventually([&] {
        return fs::exists(trash_file) && read_json(trash_file)["nodes"].contains(added) &&
               !read_json(bind_file)["nodes"].contains(added);
    })) << slurp(trash_file);
    EXPECT_TRUE(page_shows({"Trash (1)"})) << last_report("page");
    EXPECT_EQ(top_level(read_json(bind_file)), order);

    // Restore takes it back to where it was, not to the end of the bind.
    ASSERT_TRUE(tab_to(keyboard, "Trash (1)")) << last_report("focus");
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(tab_to(keyboard, "Restore from trash")) << last_report("focus");
    keyboard.press({}, XK_Return);
    EXPECT_TRUE(eventually([&] { return !read_json(trash_file)["nodes"].contains(added); })) << slurp(trash_file);
    EXPECT_TRUE(eventually([&] { return top_level(read_json(bind_file)) == with_added; })) << slurp(bind_file);
}

}  // namespace
}  // namespace gui_test
