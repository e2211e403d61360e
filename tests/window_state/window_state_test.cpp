/*
 * Covers two parts of the window state: the stored sidebar width and the layout templates. The
 * width goes from app_state.json through the parser into a store managed by the app, and a save
 * sets the store and writes the file. A template turns the work area of a monitor into a size and
 * a position, which are then applied to the window as separate calls. The headless shell stands in
 * for a real desktop and records those calls.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "shell/headless/headless_shell.hpp"
#include "support/temp_dir.hpp"
#include "window_state/layout_template.hpp"
#include "window_state/window_state.hpp"

namespace {

namespace fs = std::filesystem;
using window_state::LayoutTemplate;
using window_state::Placement;

// A refused text and a record holding 256.0 would look the same here, so no case stores that
// width.
struct ParseCase {
    const char* text;
    double width;  // 256.0 when the text must be refused
};

// Unknown keys are skipped, even when they repeat a key inside, but a second sidebar_width refuses
// the whole record. An array of exactly one number is accepted as well. White space around the
// value is fine and other trailing text is not. Negative widths pass unclamped.
TEST(WindowState, ReadsOnlyAWellFormedRecord) {
    for (auto c :
         {ParseCase{"{\"sidebar_width\": 300}", 300.0}, ParseCase{"{\"sidebar_width\": \"300\"}", 256.0},
          ParseCase{"{\"sidebar_width\": null}", 256.0}, ParseCase{"{}", 256.0}, ParseCase{"", 256.0},
          ParseCase{"{\"sidebar_width\": 300, \"other\": [1, 2]}", 300.0},
          ParseCase{"{\"sidebar_width\": 300, \"other\": {\"a\": 1, \"a\": 2}}", 300.0},
          ParseCase{"{\"sidebar_width\": 300, \"sidebar_width\": 310}", 256.0}, ParseCase{"[320.5]", 320.5},
          ParseCase{"[]", 256.0}, ParseCase{"[1, 2]", 256.0}, ParseCase{" {\"sidebar_width\": -12.25} \n", -12.25},
          ParseCase{"{\"sidebar_width\": 1} x", 256.0}}) {
        auto parsed = window_state::parse(c.text);
        EXPECT_EQ(parsed ? parsed->sidebar_width : 256.0, c.width) << c.text;
    }
    // The message is compared word for word, position included: column 2 is the closing bracket,
    // where the missing element is noticed.
    EXPECT_EQ(window_state::parse("[]").error(),
              "invalid length 0, expected struct WindowDimensions with 1 element at line 1 column 2");
}

// Whole numbers keep their ".0". JSON has no infinity, so it is written as null, which parse
// refuses, as the cases above show; such a record does not read back as a width.
TEST(WindowState, WritesThePrettyOneKeyObject) {
    EXPECT_EQ(window_state::serialize({312.5}), "{\n  \"sidebar_width\": 312.5\n}");
    EXPECT_EQ(window_state::serialize({300.0}), "{\n  \"sidebar_width\": 300.0\n}");
    EXPECT_EQ(window_state::serialize({0.0}), "{\n  \"sidebar_width\": 0.0\n}");
    EXPECT_EQ(window_state::serialize({std::numeric_limits<double>::infinity()}), "{\n  \"sidebar_width\": null\n}");
}

class WindowStateFiles : public ::testing::Test {
protected:
    // The store has to be managed before a test runs, since stored() looks it up in the app.
    void SetUp() override {
        app = shell::headless::HeadlessShell::create({root / "data", root / "logs", root / "temp"});
        app->manage(std::make_shared<window_state::WindowStateStore>());
    }
    // Runs before the members are destroyed, so the app shuts down while its folders still exist.
    void TearDown() override { app->shut_down(); }
    double stored() { return app->state<window_state::WindowStateStore>().sidebar_width(); }

    // Declared before root, which takes its path from it, and before app, so that the folder is
    // removed after the app is released.
    test_support::TempDir dir{"ostrel-winstate"};
    const fs::path root = dir.path();
    std::shared_ptr<shell::headless::HeadlessShell> app;
};

// The last step tells the most: the store holds 300 by then, so reading 256 shows that a failed
// load writes the fallback and does not keep the earlier width.
TEST_F(WindowStateFiles, LoadFallsBackTo256) {
    window_state::load_state(*app);
    EXPECT_EQ(stored(), 256.0);
    fs::create_directories(root / "data");
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // load_state reads it.
    std::ofstream(root / "data" / "app_state.json") << "{\"sidebar_width\": 300}";
    window_state::load_state(*app);
    EXPECT_EQ(stored(), 300.0);
    std::ofstream(root / "data" / "app_state.json", std::ios::trunc) << "garbage";
    window_state::load_state(*app);
    EXPECT_EQ(stored(), 256.0);
}

TEST_F(WindowStateFiles, SaveStoresAndWrites) {
    window_state::save_sidebar_width(*app, 312.5);
    EXPECT_EQ(stored(), 312.5);
    // Opened in binary mode so that the line breaks are compared as written.
    std::ifstream in(root / "data" / "app_state.json", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "{\n  \"sidebar_width\": 312.5\n}");
    // The store already holds -4 after the save. Loading again proves the file holds it too,
    // because a missing or unreadable record would have reset the store to 256.
    window_state::save_sidebar_width(*app, -4.0);
    window_state::load_state(*app);
    EXPECT_EQ(stored(), -4.0);
}

// Without write permission on the folder no file can be created there, yet the width must reach
// the store. Only the stored value is checked, not the file.
TEST_F(WindowStateFiles, SaveIntoAReadOnlyFolderStillStoresTheWidth) {
    fs::create_directories(root / "data");
    fs::permissions(root / "data", fs::perms::owner_read | fs::perms::owner_exec);
    window_state::save_sidebar_width(*app, 400.0);
    EXPECT_EQ(stored(), 400.0);
}

// The braces run in opposite order: a work area is position then size, a placement is size then
// position. So {{0, 25}, {1440, 875}} starts at y 25, while {{720, 875}, {720, 25}} is 720 wide
// and 875 high at (720, 25).
struct PlaceCase {
    LayoutTemplate layout;
    shell::WorkArea area;
    Placement expected;
};

// Fractions are cut off at each step. Center on the first area: 0.7 x 875 = 612.5 gives height
// 612, and the top is 25 + (875 - 612) / 2 = 25 + 131 = 156. Bottom halves begin at 25 + 437 =
// 462. An empty area gives an empty placement at its origin.
TEST(LayoutTemplates, PlaceOnTheWorkArea) {
    const shell::WorkArea mac{{0, 25}, {1440, 875}};
    const shell::WorkArea odd{{0, 0}, {1365, 768}};
    const shell::WorkArea second{{1920, -200}, {1000, 800}};
    for (auto c : {
             // 0.7 x 1440 is slightly below 1008 in double precision.
             PlaceCase{LayoutTemplate::Center, mac, {{1007, 612}, {216, 156}}},
             PlaceCase{LayoutTemplate::Right, mac, {{720, 875}, {720, 25}}},
             PlaceCase{LayoutTemplate::BottomLeft, mac, {{720, 437}, {0, 462}}},
             PlaceCase{LayoutTemplate::Left, mac, {{720, 875}, {0, 25}}},
             PlaceCase{LayoutTemplate::TopLeft, mac, {{720, 437}, {0, 25}}},
             PlaceCase{LayoutTemplate::TopRight, mac, {{720, 437}, {720, 25}}},
             PlaceCase{LayoutTemplate::BottomRight, mac, {{720, 437}, {720, 462}}},
             // Odd width: the halves never overlap; the last column stays uncovered.
             PlaceCase{LayoutTemplate::Left, odd, {{682, 768}, {0, 0}}},
             PlaceCase{LayoutTemplate::Right, odd, {{682, 768}, {682, 0}}},
             // A work area away from the origin offsets every template.
             PlaceCase{LayoutTemplate::Center, second, {{700, 560}, {2070, -80}}},
             PlaceCase{LayoutTemplate::BottomRight, second, {{500, 400}, {2420, 200}}},
             PlaceCase{LayoutTemplate::Center, {{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}},
         }) {
        EXPECT_EQ(window_state::place(c.layout, c.area), c.expected) << static_cast<int>(c.layout);
    }
}

// Ids are case-sensitive, and an unknown one gives no template. The round trip also shows that no
// two templates share an id, since one of them would come back as the other.
TEST(LayoutTemplates, MenuIdsNameTheTemplates) {
    EXPECT_EQ(window_state::template_for_menu_id("template-center"), LayoutTemplate::Center);
    EXPECT_EQ(window_state::template_for_menu_id("template-br"), LayoutTemplate::BottomRight);
    EXPECT_EQ(window_state::template_for_menu_id("template-Center"), std::nullopt);
    for (auto layout : window_state::ALL_TEMPLATES)
        EXPECT_EQ(window_state::template_for_menu_id(window_state::menu_id(layout)), layout);
}

// The order of the recorded calls is part of the check: the resize must come first, then the move.
TEST(LayoutTemplates, ApplySetsSizeThenPosition) {
    shell::headless::HeadlessWindow window("main");
    window.set_work_area({{0, 25}, {1440, 875}});
    window_state::apply_template(window, LayoutTemplate::Right);
    auto calls = window.geometry_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, shell::headless::HeadlessWindow::GeometryCall::Kind::SetSize);
    EXPECT_EQ(calls[0].size, (shell::PhysicalSize{720, 875}));
    EXPECT_EQ(calls[1].position, (shell::PhysicalPosition{720, 25}));
}

TEST(LayoutTemplates, WithoutAMonitorNothingChanges) {
    shell::headless::HeadlessWindow window("main");
    window.set_monitor(std::nullopt);
    window_state::apply_template(window, LayoutTemplate::Center);
    // Puts a monitor back, so that the second attempt stops at the failed query and not at a
    // missing monitor.
    window.set_monitor(shell::Monitor{});
    window.fail_monitor_query(true);
    window_state::apply_template(window, LayoutTemplate::Center);
    EXPECT_TRUE(window.geometry_calls().empty());
}

// The refused resize is not recorded, which leaves the move as the only call. Its target still
// comes from the template: y = 25 + 437 = 462.
TEST(LayoutTemplates, AFailedResizeStillMoves) {
    shell::headless::HeadlessWindow window("main");
    window.set_work_area({{0, 25}, {1440, 875}});
    window.fail_set_size(true);
    window_state::apply_template(window, LayoutTemplate::BottomLeft);
    auto calls = window.geometry_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].position, (shell::PhysicalPosition{0, 462}));
}

}  // namespace
