// The Convert panel by keys alone: a corpus text imported through the native file dialog shows
// its chapters in the binder and is a bind on disk; a plan exported now lands in exports/, and
// exported to a file chosen in the save dialog, there.
#include <set>

#include "gtk/gui_support.hpp"

#include <X11/keysym.h>

namespace gui_test {
namespace {

nlohmann::json json_in(const fs::path& file) { return nlohmann::json::parse(slurp(file), nullptr, false); }

std::set<std::string> files_of(const fs::path& folder) {
    std::set<std::string> names;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A project with nothing in it but its empty bind, on show; the corpus text imported into it
// through the Convert panel.
class ConvertTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        text_ = fs::path(OSTREL_CORPUS_DIR) / "kappa.txt";
        if (!fs::exists(text_)) GTEST_SKIP() << "the Aozora corpus is not beside the tree: " << text_;
        // As the dialog names it once chosen: without the "..".
        text_ = fs::canonical(text_);
        project_ = recent_project("Convert");
        window_ = launch_showing(project_);
        ASSERT_TRUE(window_) << last_report("page") << "\n" << app_err();
    }

    // Ctrl+6, "Import a text…", the file typed into the dialog, its summary, then Import: the
    // name of the bind file it made.
    std::string import_through_dialog(Keyboard& keyboard) {
        const auto binds_before = files_of(project_ / "binds");
        keyboard.press({XK_Control_L}, XK_6);
        if (!page_shows({"Import a text…", "Export plans"}) || !tab_to(keyboard, "Import a text…")) {
            ADD_FAILURE() << "no Import a text… to press";
            return {};
        }
        keyboard.press({}, XK_Return);
        if (!answer_file_dialog(keyboard, *window_, text_, "ipc: dialog_open_file ok")) {
            ADD_FAILURE() << "the file dialog took no path; windows on show: " << shown_windows().size();
            return {};
        }
        // What the file holds, the keyboard on Import.
        if (!page_shows({"Notation Aozora Bunko notation", "Title 河童", "Headings 19", text_.string()}) ||
            !eventually([&] { return last_report("focus") == "Import as a new bind"; })) {
            ADD_FAILURE() << "no summary with the keyboard on Import";
            return {};
        }
        keyboard.press({}, XK_Return);
        std::string made;
        eventually([&] {
            for (const auto& name : files_of(project_ / "binds"))
                if (!binds_before.contains(name)) made = name;
            return !made.empty();
        });
        return made;
    }

    fs::path text_;
    fs::path project_;
    std::optional<WindowInfo> window_;
};

// The binder shows the new bind with its chapters, the first one open with the keyboard in the
// editor; the bind file holds every chapter.
TEST_F(ConvertTest, ACorpusTextImportedThroughTheDialogShowsItsChaptersInTheBinder) {
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    keyboard.focus(window_->id);
    const std::string bind_file = import_through_dialog(keyboard);
    ASSERT_FALSE(bind_file.empty()) << last_report("page") << "\n" << app_err();
    const auto bind = json_in(project_ / "binds" / bind_file);
    EXPECT_EQ(bind.value("name", ""), "河童");
    EXPECT_EQ(bind["nodes"].size(), 19u) << bind.dump();
    EXPECT_TRUE(page_shows({"河童", "はじめに", "序", "一", "十三", "一七"})) << last_report("page");
    EXPECT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("keyboard");
    EXPECT_NE(app_err().find("ipc: import_txt_file ok"), std::string::npos) << app_err();
}

// Export now writes the plan's file into exports/; Export to… into the file typed in the save
// dialog, the format's extension not doubled.
TEST_F(ConvertTest, AnExportLandsInExportsAndInTheFileChosenInTheSaveDialog) {
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    keyboard.focus(window_->id);
    ASSERT_FALSE(import_through_dialog(keyboard).empty()) << last_report("page") << "\n" << app_err();
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("keyboard");

    // A plan of its own (plain text, into exports/, from the active bind: the imported one).
    keyboard.press({XK_Control_L}, XK_6);
    ASSERT_TRUE(page_shows({"No export plans yet"})) << last_report("page");
    ASSERT_TRUE(tab_to(keyboard, "Add a plan")) << last_report("focus");
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(page_shows({"New plan"})) << last_report("page");
    ASSERT_TRUE(tab_to(keyboard, "Export now")) << last_report("focus");
    keyboard.press({}, XK_Return);
    const fs::path exported = project_ / "exports" / "New plan.txt";
    ASSERT_TRUE(eventually([&] { return fs::exists(exported); })) << last_report("page") << "\n" << app_err();
    EXPECT_TRUE(page_shows({"Written: " + exported.string()})) << last_report("page");
    EXPECT_NE(slurp(exported).find("河童"), std::string::npos);

    const fs::path out = root_ / "out";
    fs::create_directories(out);
    ASSERT_TRUE(tab_to(keyboard, "Export to…")) << last_report("focus");
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(answer_save_dialog(keyboard, *window_, out / "manuscript.txt", "ipc: dialog_save_file ok"))
        << last_report("page") << "\n"
        << app_err();
    const fs::path chosen = out / "manuscript.txt";
    ASSERT_TRUE(eventually([&] { return fs::exists(chosen); })) << app_err();
    EXPECT_EQ(files_of(out), std::set<std::string>{"manuscript.txt"});
    EXPECT_EQ(slurp(chosen), slurp(exported));
    EXPECT_TRUE(page_shows({"Written: " + chosen.string()})) << last_report("page");
}

// A plan added and not saved: leaving the panel asks first, the keyboard on Discard. Discarded,
// the panel shows the plans as they were; kept, the plan is saved before the desk comes back.
TEST_F(ConvertTest, LeavingWithAPlanNotSavedAsksToKeepOrDiscardIt) {
    Keyboard keyboard(display_);
    ASSERT_TRUE(keyboard.open());
    keyboard.focus(window_->id);
    const fs::path plans = project_ / "config" / "convert.json";
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "discarded");
        keyboard.press({XK_Control_L}, XK_6);
        ASSERT_TRUE(page_shows({"No export plans yet"})) << last_report("page");
        ASSERT_TRUE(tab_to(keyboard, "Add a plan")) << last_report("focus");
        keyboard.press({}, XK_Return);
        ASSERT_TRUE(page_shows({"New plan", "There are unsaved changes."})) << last_report("page");

        keyboard.press({XK_Control_L}, XK_1);
        ASSERT_TRUE(page_shows({"The export plans have changes that are not saved.", "Keep them"}))
            << last_report("page");
        // The keyboard starts on Keep them; Discard them is the button after it.
        ASSERT_TRUE(eventually([&] { return last_report("focus") == "Keep them"; })) << last_report("focus");
        EXPECT_EQ(last_report("panel"), "Convert");
        if (!keep) {
            keyboard.press({}, XK_Tab);
            ASSERT_TRUE(eventually([&] { return last_report("focus") == "Discard them"; })) << last_report("focus");
        }
        keyboard.press({}, XK_Return);
        EXPECT_TRUE(eventually([&] { return last_report("panel") == "Main"; })) << last_report("panel");
        if (keep)
            EXPECT_TRUE(eventually([&] {
                return fs::exists(plans) && slurp(plans).find("New plan") != std::string::npos;
            })) << app_err();
        else
            EXPECT_FALSE(fs::exists(plans) && slurp(plans).find("New plan") != std::string::npos) << slurp(plans);
    }
}

}  // namespace
}  // namespace gui_test
