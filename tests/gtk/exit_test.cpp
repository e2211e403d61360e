// Leaving the desk with words that could not be saved: every way out keeps them, the window
// stays and asks, and the next opening of the project offers them back.
#include <signal.h>

#include <functional>

#include "gtk/desk_support.hpp"
#include "support/small_tmpfs.hpp"

#include <X11/keysym.h>

namespace gui_test {
namespace {

// The recovery files of the data folder, with their text.
std::map<fs::path, std::string> recovery_files(const fs::path& data) {
    if (!fs::exists(data / "recovery")) return {};
    return files_in(data / "recovery");
}

struct WayOut {
    const char* name;
    std::function<void(Keyboard&, pid_t)> leave;
    bool take_back;  // at the next opening: take the words back, or let them go
};

// On a full disk the words typed after the last save cannot be written: Ctrl+Q, Ctrl+W and
// SIGTERM each leave the window on show, saying why, with the words already in a recovery file;
// Quit anyway ends it. The next opening offers them back: taken, they are in the chapter; let
// go, the file goes and the chapter stays as it was.
TEST_F(ChapterTest, WordsThatCannotBeSavedStopEveryWayOutAndAreOfferedBackAtTheNextOpening) {
    const std::vector<WayOut> ways = {
        {"Ctrl+Q", [](Keyboard& keyboard, pid_t) { keyboard.press({XK_Control_L}, XK_q); }, true},
        {"Ctrl+W", [](Keyboard& keyboard, pid_t) { keyboard.press({XK_Control_L}, XK_w); }, false},
        {"SIGTERM", [](Keyboard&, pid_t pid) { ::kill(pid, SIGTERM); }, true},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        test_support::SmallTmpfs disk(std::size_t{1} << 20);
        if (!disk.mounted()) GTEST_SKIP() << "no small file system of our own can be mounted here";
        const fs::path made = chapter_project(std::string("Full ") + way.name);
        const fs::path project = disk / "Full";
        fs::copy(made, project, fs::copy_options::recursive);

        const auto keys = open_chapter(project);
        ASSERT_TRUE(keys);
        Keyboard& keyboard = *keys;
        keyboard.type("kept");
        fs::path chapter;
        ASSERT_TRUE(eventually([&] { return !(chapter = node_holding(project, "kept")).empty(); })) << app_err();
        const std::string saved = slurp(chapter);

        fill_disk(disk / "filler");
        keyboard.type("lost");
        ASSERT_TRUE(eventually([&] { return last_report("page").find("keptlost") != std::string::npos; }));
        way.leave(keyboard, app_->pid());
        ASSERT_TRUE(page_shows({"The words you wrote could not be saved", "No space left on device", "Quit anyway"}))
            << last_report("page") << "\n"
            << app_err();
        EXPECT_FALSE(app_->wait_exit(0ms)) << "the window went with the words";
        auto kept = recovery_files(root_ / "data");
        ASSERT_EQ(kept.size(), 1u) << app_err();
        EXPECT_NE(kept.begin()->second.find("keptlost"), std::string::npos) << kept.begin()->second;

        // The keyboard starts on Keep writing; Quit anyway is the button before it.
        ASSERT_TRUE(eventually([&] { return last_report("focus") == "Keep writing"; })) << last_report("focus");
        keyboard.press({XK_Shift_L}, XK_Tab);
        ASSERT_TRUE(eventually([&] { return last_report("focus") == "Quit anyway"; })) << last_report("focus");
        keyboard.press({}, XK_Return);
        ASSERT_EQ(app_->wait_exit(DEADLINE), std::optional<int>(0)) << app_err();
        EXPECT_EQ(slurp(chapter), saved);
        kept = recovery_files(root_ / "data");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_NE(kept.begin()->second.find("keptlost"), std::string::npos) << kept.begin()->second;

        fs::remove(disk / "filler");
        ASSERT_TRUE(launch_showing(project) && page_shows({"Take them back", "Let them go"}))
            << last_report("page") << "\n"
            << app_err();
        // The keyboard starts on Take them back; Let them go is the button after it.
        ASSERT_TRUE(eventually([&] { return last_report("focus") == "Take them back"; })) << last_report("focus");
        if (!way.take_back) {
            keyboard.press({}, XK_Tab);
            ASSERT_TRUE(eventually([&] { return last_report("focus") == "Let them go"; })) << last_report("focus");
        }
        keyboard.press({}, XK_Return);
        EXPECT_TRUE(eventually([&] { return recovery_files(root_ / "data").empty(); })) << app_err();
        if (way.take_back) {
            EXPECT_TRUE(eventually([&] { return slurp(chapter).find("keptlost") != std::string::npos; }))
                << slurp(chapter) << "\n"
                << app_err();
            // The caret is back where the words were left.
            ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("keyboard");
            keyboard.type("back");
            EXPECT_TRUE(eventually([&] { return slurp(chapter).find("keptlostback") != std::string::npos; }))
                << slurp(chapter);
        } else
            EXPECT_EQ(slurp(chapter), saved);
        keyboard.press({XK_Control_L}, XK_q);
        ASSERT_EQ(app_->wait_exit(DEADLINE), std::optional<int>(0)) << app_err();
    }
}

}  // namespace
}  // namespace gui_test
