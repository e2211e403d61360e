/*
 * Makes the project a window test works on, brings the desk up with the keyboard in the editor,
 * and reads the project's files back from disk. DeskTest::SetUp imports the corpus text by running
 * the program itself, so the window opened later finds the bind already on disk. desk_keyboard
 * builds on open_desk, which needs the project_ that SetUp filled in. The lookups go through
 * files_in and take their answers from the files, not from the page.
 */
#include "gtk/desk_support.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace gui_test {

// Text that is not JSON gives a discarded value instead of an exception.
nlohmann::json read_json(const fs::path& file) { return nlohmann::json::parse(slurp(file), nullptr, false); }

std::map<fs::path, std::string> files_in(const fs::path& folder) {
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (!entry.path().filename().string().starts_with(".")) files[entry.path()] = slurp(entry.path());
    return files;
}

// Files are tried in path order, so the first match wins when several hold the text.
fs::path node_holding(const fs::path& project, const std::string& text) {
    for (const auto& [path, content] : files_in(project / "nodes"))
        if (content.find(text) != std::string::npos) return path;
    return {};
}

fs::path bind_named(const fs::path& project, const std::string& name) {
    for (const auto& [path, content] : files_in(project / "binds"))
        if (read_json(path).value("name", "") == name) return path;
    return {};
}

// Pairs sort by rank first, then by child id when ranks are equal: ("b", n1) and ("a", n2) come
// back as n2, n1. Edges under another parent are left out.
std::vector<std::string> top_level(const nlohmann::json& bind) {
    std::vector<std::pair<std::string, std::string>> ranked;
    for (const auto& edge : bind["edges"])
        if (edge["parent"] == "root") ranked.emplace_back(edge["rank"], edge["child"]);
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::string> nodes;
    for (const auto& [rank, node] : ranked) nodes.push_back(node);
    return nodes;
}

void fill_disk(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << file;
    const std::string block(64 << 10, 'x');
    // Each size is written until a write fails, then a smaller one takes up what the larger could
    // not, down to single bytes. The file stays, since removing it would free the space again.
    for (std::size_t size : {block.size(), std::size_t{4096}, std::size_t{1}})
        while (::write(fd, block.data(), size) > 0) {}
    ::close(fd);
}

std::string record_titled(const fs::path& project, const std::string& title) {
    std::vector<std::string> ids;
    for (const auto& [path, content] : files_in(project / "AssetMetadata")) {
        const auto record = nlohmann::json::parse(content, nullptr, false);
        if (record.value("title", "") == title) ids.push_back(record.value("id", ""));
    }
    return ids.size() == 1 ? ids.front() : std::string();
}

void DeskTest::SetUp() {
    GuiTest::SetUp();
    // A skip or fatal failure in the base only returns from the base's SetUp, so it has to be
    // checked here.
    if (IsSkipped() || HasFatalFailure()) return;
    const fs::path text = fs::path(OSTREL_CORPUS_DIR) / "kappa.txt";
    if (!fs::exists(text)) GTEST_SKIP() << "the Aozora corpus is not beside the tree: " << text;
    project_ = recent_project("Kappa");
    capture({OSTREL_EXE_PATH, "import", "--file", text.string(), "--project", project_.string()});
    ASSERT_FALSE(bind_named(project_, BIND).empty()) << "the import made no bind " << BIND;
}

std::optional<WindowInfo> DeskTest::open_desk() {
    auto window = launch_showing(project_);
    if (!window || !page_shows({BIND, "はじめに", "一七"})) return std::nullopt;
    // This keyboard lasts only for this call; desk_keyboard opens another for the test to hold.
    Keyboard keyboard(display_);
    if (!keyboard.open()) return std::nullopt;
    keyboard.focus(window->id);
    if (!eventually([&] { return last_report("keyboard") == "editor"; })) return std::nullopt;
    return window;
}

std::unique_ptr<Keyboard> DeskTest::desk_keyboard() {
    const auto window = open_desk();
    if (!window) {
        // ASSERT macros need a void function, so the failure is recorded and null returned; the
        // caller must check for it.
        ADD_FAILURE() << "the desk did not open: " << last_report("page") << "\n" << app_err();
        return nullptr;
    }
    auto keyboard = std::make_unique<Keyboard>(display_);
    if (!keyboard->open()) {
        ADD_FAILURE() << "no keyboard on display " << display_;
        return nullptr;
    }
    keyboard->focus(window->id);
    return keyboard;
}

bool DeskTest::press_to(Keyboard& keyboard, std::vector<KeySym> modifiers, KeySym key, const std::string& label) {
    keyboard.press(std::move(modifiers), key);
    return eventually([&] { return last_report("focus") == label; });
}

std::unique_ptr<Keyboard> ChapterTest::open_chapter(const fs::path& project) {
    if (!launch_showing(project) || !page_shows({FIRST_LINE})) {
        ADD_FAILURE() << "the chapter is not on show: " << last_report("page") << "\n" << app_err();
        return nullptr;
    }
    auto keyboard = std::make_unique<Keyboard>(display_);
    if (!keyboard->open() || !eventually([&] { return last_report("keyboard") == "editor"; })) {
        ADD_FAILURE() << "the keyboard is not in the editor: " << last_report("keyboard");
        return nullptr;
    }
    return keyboard;
}

}  // namespace gui_test
