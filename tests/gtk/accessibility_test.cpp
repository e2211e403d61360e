// What a screen reader finds of the desk in the window's accessibility tree, read on a session
// bus of the test's own through AT-SPI (tests/gtk/a11y/tree.py).
#include <sstream>

#include "gtk/desk_support.hpp"

namespace gui_test {
namespace {

// The first python3 on the path that reads accessibility trees, or none.
std::optional<fs::path> python_with_atspi() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path python = fs::path(folder) / "python3";
        if (fs::exists(python) &&
            capture({python.string(), "-c", "import gi; gi.require_version('Atspi', '2.0'); print('yes')"}) == "yes\n")
            return python;
    }
    return std::nullopt;
}

struct Accessible {
    std::string role, name, text, live;
};

std::vector<Accessible> parse_tree(const std::string& printed) {
    std::vector<Accessible> tree;
    std::stringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::stringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
        fields.resize(5);
        tree.push_back({fields[1], fields[2], fields[3], fields[4]});
    }
    return tree;
}

// The editor is named after the chapter it shows; a ruby reads as its base, then its reading,
// in the line of text; of the status line only the save's state and the error line speak as
// they change, not the counts that change at every key.
TEST_F(GuiTest, AScreenReaderReadsTheChapterByNameRubiesInLineAndOnlyTheSaveStateAndErrors) {
    const auto python = python_with_atspi();
    if (!python) {
        if (std::getenv("CI") != nullptr)
            FAIL() << "python3-gi or gir1.2-atspi-2.0 is missing: scripts/setup installs them";
        GTEST_SKIP() << "no python3 reads accessibility trees (scripts/setup installs python3-gi, gir1.2-atspi-2.0)";
    }
    if (!start_session_bus()) {
        if (std::getenv("CI") != nullptr) FAIL() << "dbus-daemon is missing: scripts/setup installs dbus";
        GTEST_SKIP() << "no dbus-daemon (scripts/setup installs dbus)";
    }
    const fs::path project = recent_project_with_chapter("Read", "｜山《やま》の本文。\n");
    ASSERT_TRUE(launch_showing(project) && page_shows({"山", "saved"})) << last_report("page") << "\n" << app_err();
    std::string title;
    for (const auto& [path, content] : files_in(project / "AssetMetadata"))
        title = nlohmann::json::parse(content, nullptr, false).value("title", title);
    ASSERT_FALSE(title.empty());

    const fs::path script = fs::path(OSTREL_SOURCE_DIR) / "tests" / "gtk" / "a11y" / "tree.py";
    std::vector<Accessible> tree;
    const auto role = [&](const std::string& wanted) {
        return std::find_if(tree.begin(), tree.end(), [&](const Accessible& a) { return a.role == wanted; });
    };
    const auto holding = [&](const std::string& text) {
        return std::find_if(tree.begin(), tree.end(), [&](const Accessible& a) {
            return a.role != "entry" && a.text.find(text) != std::string::npos;
        });
    };
    ASSERT_TRUE(eventually([&] {
        tree = parse_tree(capture({python->string(), script.string(), session_bus_address_, "ostrel-vivividi"}));
        return role("entry") != tree.end() && holding("characters") != tree.end();
    })) << "no editor in the accessibility tree:\n"
        << tree.size() << " objects";

    const auto editor = role("entry");
    EXPECT_EQ(editor->name, title) << "the editor is not named after its chapter";
    EXPECT_NE(editor->text.find("山やまの本文"), std::string::npos) << editor->text;
    EXPECT_EQ(holding("やま"), tree.end()) << "a reading stands apart from its base";

    const auto save = holding("saved");
    ASSERT_NE(save, tree.end());
    EXPECT_EQ(save->live, "polite") << save->text;
    EXPECT_EQ(role("notification")->live, "assertive") << "the error line does not speak";
    const auto counts = holding("characters");
    EXPECT_EQ(counts->live, "") << "the counts speak at every key: " << counts->text;
}

}  // namespace
}  // namespace gui_test
