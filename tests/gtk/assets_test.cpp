// The Assets panel by keys alone: a picture of the project gets a to-do, goes to the trash and
// comes back; a picture file chosen in the dialog becomes a record and is copied into the
// project; the editor's Image action puts a picture into the open chapter; each change on disk.
#include <fstream>
#include <map>

#include "gtk/gui_support.hpp"

#include <X11/keysym.h>

namespace gui_test {
namespace {

// A one-pixel PNG.
constexpr unsigned char PIXEL[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                                   0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                   0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
                                   0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
                                   0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

constexpr const char* PICTURE_ID = "01900000-0000-7000-8000-0000000000a1";
constexpr const char* PICTURE_TITLE = "Kappa by the river";

class AssetsTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        project_ = recent_project_with_chapter("Pictures", "川辺\n\n河童が川辺にいた。\n");
        // A picture in the project's resources and its record, as an earlier paste leaves them.
        fs::create_directories(project_ / "resources");
        fs::create_directories(project_ / "AssetMetadata");
        std::ofstream(project_ / "resources" / "river.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(PIXEL), sizeof PIXEL);
        const nlohmann::json record = {{"id", PICTURE_ID},
                                       {"asset_type", "image"},
                                       {"source", "relative"},
                                       {"path", "resources/river.png"},
                                       {"title", PICTURE_TITLE},
                                       {"is_trashed", false},
                                       {"kind", "blob"},
                                       {"created_at", "2026-01-05T10:00:00Z"},
                                       {"updated_at", "2026-01-05T10:00:00Z"},
                                       {"meta", nullptr},
                                       {"note", nullptr}};
        std::ofstream(record_file()) << record.dump(2);
    }

    // The record files of the project, by id.
    std::map<std::string, nlohmann::json> records() const {
        std::map<std::string, nlohmann::json> found;
        for (const auto& entry : fs::directory_iterator(project_ / "AssetMetadata")) {
            auto record = nlohmann::json::parse(slurp(entry.path()), nullptr, false);
            if (record.is_object()) found[record.value("id", "")] = record;
        }
        return found;
    }

    fs::path record_file() const { return project_ / "AssetMetadata" / (std::string(PICTURE_ID) + ".json"); }
    nlohmann::json record() const { return nlohmann::json::parse(slurp(record_file()), nullptr, false); }

    // The project on show, the window holding the keyboard.
    std::optional<WindowInfo> open_project(Keyboard& keyboard) {
        auto window = launch_showing(project_);
        if (!window || !keyboard.open()) return std::nullopt;
        keyboard.focus(window->id);
        return window;
    }

    // The key pressed until the control with this text has the keyboard; each press waits for
    // the page's report of the focus it moved (fields without text report alike), however long a
    // loaded machine takes: a second press before it would skip past the control.
    bool step_to(Keyboard& keyboard, std::vector<KeySym> modifiers, KeySym key, const std::string& label) {
        const std::string mark = "ipc: page event probe \"focus ";
        for (int presses = 0; presses < 30 && last_report("focus") != label; ++presses) {
            const std::size_t before = occurrences(app_err(), mark);
            keyboard.press(modifiers, key);
            test_support::eventually([&] { return occurrences(app_err(), mark) > before; }, 20s, 100ms);
        }
        return last_report("focus") == label;
    }
    bool back_to(Keyboard& keyboard, const std::string& label) {
        return step_to(keyboard, {XK_Shift_L}, XK_Tab, label);
    }

    fs::path project_;
};

// Ctrl+2 shows the panel with the keyboard on the picture; its details take a to-do on Enter,
// the trash button marks the record trashed and Delete on the list brings it back.
TEST_F(AssetsTest, APictureTakesAToDoGoesToTheTrashAndComesBackByKeys) {
    Keyboard keyboard(display_);
    const auto window = open_project(keyboard);
    ASSERT_TRUE(window) << last_report("page") << "\n" << app_err();

    keyboard.press({XK_Control_L}, XK_2);
    ASSERT_TRUE(eventually([&] {
        return last_report("keyboard") == "option" && last_report("focus") == PICTURE_TITLE;
    })) << last_report("focus")
        << "\n"
        << last_report("page") << "\n"
        << app_err();
    EXPECT_TRUE(page_shows({"Pictures", PICTURE_TITLE, "resources/river.png"})) << last_report("page");
    EXPECT_TRUE(eventually([&] { return occurrences(app_err(), "ipc: cmd_get_asset_data ok") == 1; })) << app_err();

    // Enter goes to the details (the name first); the new to-do's field follows the path buttons.
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "input"; })) << last_report("keyboard");
    ASSERT_TRUE(tab_to(keyboard, "Reconnect to a file…")) << last_report("focus");
    keyboard.press({}, XK_Tab);
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "input"; })) << last_report("keyboard");
    const std::string todo = "crop the margins";
    keyboard.type(todo);
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(eventually([&] {
        const auto now = record();
        return now.contains("todos") && now["todos"].size() == 1 && now["todos"][0].value("text", "") == todo;
    })) << slurp(record_file())
        << "\n"
        << app_err();
    EXPECT_EQ(record()["todos"][0]["done"], false);

    // The trash button; the list then has the keyboard, on the picture in the trash.
    ASSERT_TRUE(back_to(keyboard, "Move to the trash")) << last_report("focus");
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(eventually([&] { return record().value("is_trashed", false); })) << slurp(record_file());
    EXPECT_TRUE(page_shows({"Trash (1)", "Restore"})) << last_report("page");
    ASSERT_TRUE(eventually([&] {
        return last_report("keyboard") == "option" && last_report("focus") == PICTURE_TITLE;
    })) << last_report("focus");
    EXPECT_EQ(record()["todos"][0].value("text", ""), todo) << "the mark wrote the record whole";

    keyboard.press({}, XK_Delete);
    ASSERT_TRUE(eventually([&] { return record()["is_trashed"] == false; }))
        << slurp(record_file()) << "\n"
        << last_report("page") << "\n"
        << app_err().substr(app_err().size() > 6000 ? app_err().size() - 6000 : 0);
    EXPECT_TRUE(page_shows({"Move to the trash"})) << last_report("page");
    EXPECT_TRUE(fs::exists(project_ / "resources" / "river.png"));
}

// Add a picture file… opens the file dialog; the file chosen there outside the project becomes
// an image record pointing at it, which Copy into the project brings into resources/.
TEST_F(AssetsTest, APictureFileChosenInTheDialogIsAddedAndCopiedIntoTheProject) {
    const fs::path outside = root_ / "pictures" / "heron.png";
    fs::create_directories(outside.parent_path());
    std::ofstream(outside, std::ios::binary).write(reinterpret_cast<const char*>(PIXEL), sizeof PIXEL);
    Keyboard keyboard(display_);
    const auto window = open_project(keyboard);
    ASSERT_TRUE(window) << last_report("page") << "\n" << app_err();

    keyboard.press({XK_Control_L}, XK_2);
    ASSERT_TRUE(eventually([&] { return last_report("focus") == PICTURE_TITLE; })) << last_report("focus");
    ASSERT_TRUE(back_to(keyboard, "Add a picture file…")) << last_report("focus");
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(answer_file_dialog(keyboard, *window, outside, "ipc: dialog_open_file ok")) << app_err();

    std::string added;
    ASSERT_TRUE(eventually([&] {
        for (const auto& [id, record] : records())
            if (record.value("title", "") == "heron") added = id;
        return !added.empty();
    })) << app_err();
    EXPECT_EQ(records()[added].value("source", ""), "absolute");
    EXPECT_EQ(fs::path(records()[added].value("path", "")), outside);
    // The new record has the list's keyboard; its details offer the copy.
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "option" && last_report("focus") == "heron"; }))
        << last_report("focus") << "\n"
        << app_err();
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(tab_to(keyboard, "Copy into the project")) << last_report("focus");
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(eventually([&] { return records()[added].value("source", "") == "relative"; }))
        << records()[added].dump(2) << "\n"
        << last_report("page");
    const std::string copied = records()[added].value("path", "");
    EXPECT_TRUE(copied.starts_with("resources/")) << copied;
    EXPECT_EQ(slurp(project_ / copied), slurp(outside));
    EXPECT_TRUE(page_shows({"Move out of the project…"})) << last_report("page");
}

// The toolbar's Image action (the toolbar is one Tab stop before the editor, its controls along
// the arrow keys) offers the project's pictures; Enter puts the chosen one into the open
// chapter, whose file then holds an image block naming it.
TEST_F(AssetsTest, TheEditorsImageActionPutsAPictureIntoTheOpenChapter) {
    Keyboard keyboard(display_);
    const auto window = open_project(keyboard);
    ASSERT_TRUE(window) << last_report("page") << "\n" << app_err();
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("page");

    keyboard.press({XK_Shift_L}, XK_Tab);
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "button"; })) << last_report("keyboard");
    ASSERT_TRUE(step_to(keyboard, {}, XK_Right, "▣")) << last_report("focus");
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(eventually([&] {
        return last_report("keyboard") == "option" && last_report("focus") == PICTURE_TITLE;
    })) << last_report("focus")
        << "\n"
        << last_report("page");
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(eventually([&] { return last_report("keyboard") == "editor"; })) << last_report("keyboard");

    fs::path chapter;
    ASSERT_TRUE(eventually([&] {
        for (const auto& entry : fs::directory_iterator(project_ / "nodes"))
            if (slurp(entry.path()).find(PICTURE_ID) != std::string::npos) chapter = entry.path();
        return !chapter.empty();
    })) << app_err();
    EXPECT_NE(slurp(chapter).find("河童が川辺にいた。"), std::string::npos) << "the chapter's words stay";
}

}  // namespace
}  // namespace gui_test
