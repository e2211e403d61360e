// The window suites' corpus desk: a corpus text imported into a project of its own, opened on
// the desk with the keyboard in its first chapter, and the project's files read back.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtk/gui_support.hpp"

namespace gui_test {

nlohmann::json read_json(const fs::path& file);
// Every file of a project's folder (nodes, AssetMetadata, binds) with its text; not the
// temporaries of a write under way (".<name>.<id>.tmp"), which the rename makes the file.
std::map<fs::path, std::string> files_in(const fs::path& folder);
// The node file holding `text`, or none.
fs::path node_holding(const fs::path& project, const std::string& text);
// The bind file of that name.
fs::path bind_named(const fs::path& project, const std::string& name);
// A bind's top-level nodes in rank order (ranks are ASCII: byte order is theirs).
std::vector<std::string> top_level(const nlohmann::json& bind);
// Fills the file system that holds `file` to its last byte.
void fill_disk(const fs::path& file);
// The one asset record titled so, by id; empty unless exactly one is.
std::string record_titled(const fs::path& project, const std::string& title);

class DeskTest : public GuiTest {
protected:
    void SetUp() override;

    // The desk on show with its first chapter open and the keyboard in the editor.
    std::optional<WindowInfo> open_desk();
    // The same with a keyboard on its window; none, the test failed, when it did not open.
    std::unique_ptr<Keyboard> desk_keyboard();
    // Presses the key and waits for the keyboard to come to the control with that text.
    bool press_to(Keyboard& keyboard, std::vector<KeySym> modifiers, KeySym key, const std::string& label);

    static constexpr const char* BIND = "河童";
    fs::path project_;
};

// A project of one short chapter, shown with the keyboard in its editor.
class ChapterTest : public GuiTest {
protected:
    static constexpr const char* FIRST_LINE = "はじめの一行";
    // A project made with that chapter, listed as recently opened.
    fs::path chapter_project(const std::string& name) { return recent_project_with_chapter(name, FIRST_LINE); }
    // The project on show with the keyboard in the chapter; none, the test failed, when not.
    std::unique_ptr<Keyboard> open_chapter(const fs::path& project);
};

}  // namespace gui_test
