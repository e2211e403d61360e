/*
 * Checks that window geometries survive a round trip through their file and that a restored window
 * lands where it can be reached. The file tests write through the save call, or put raw JSON in
 * place, and read it back with the load call inside a temporary folder. The placement tests run a
 * table of saved geometries against one fixed pair of screens.
 */
#include "shell/window_geometry.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Placement;
using shell::ScreenArea;
using shell::WindowGeometry;

using test_support::TempDir;
using test_support::write_file;

TEST(WindowGeometryFile, EveryWindowComesBackAsSaved) {
    TempDir dir;
    // Two missing folder levels: loading from them must give an empty result, not an error, and
    // the first save has to create both.
    const auto data = dir.path() / "not" / "yet";
    auto none = shell::load_window_geometries(data);
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty());

    const WindowGeometry main{-20, 35, 1000, 700, true, false, false};
    const WindowGeometry other{5, 6, 300, 200, false, true, true};
    ASSERT_TRUE(shell::save_window_geometry(data, "main", main));
    ASSERT_TRUE(shell::save_window_geometry(data, "other", other));
    ASSERT_TRUE(shell::save_window_geometry(data, "main", main));

    auto loaded = shell::load_window_geometries(data);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, (shell::WindowGeometries{{"main", main}, {"other", other}}));
}

TEST(WindowGeometryFile, MalformedEntriesAreLeftOutAndABrokenFileIsReplaced) {
    TempDir dir;
    const auto file = dir.path() / shell::WINDOW_GEOMETRY_FILE;
    // Apart from "main", each entry breaks one rule: flags missing, a negative or zero width, an x
    // too large for 32 bits, a string where an object belongs. A bad entry must not cost the good
    // one.
    write_file(file, R"({"main": {"x": 1, "y": 2, "width": 800, "height": 600, "maximized": false,
                   "fullscreen": false, "decorated": true},
             "no_flags": {"x": 1, "y": 2, "width": 800, "height": 600},
             "negative": {"x": 1, "y": 2, "width": -800, "height": 600, "maximized": false,
                   "fullscreen": false, "decorated": true},
             "empty": {"x": 1, "y": 2, "width": 0, "height": 600, "maximized": false,
                   "fullscreen": false, "decorated": true},
             "huge": {"x": 99999999999, "y": 2, "width": 800, "height": 600, "maximized": false,
                   "fullscreen": false, "decorated": true},
             "text": "1280x720"})");
    auto loaded = shell::load_window_geometries(dir.path());
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, (shell::WindowGeometries{{"main", WindowGeometry{1, 2, 800, 600, false, false, true}}}));

    // The second text is well-formed JSON that names "main" twice. An entry without flags is
    // merely dropped, as above, so it is the repeated key that fails the whole load.
    for (const char* broken : {"[1, 2", R"({"main": {"x": 1, "y": 2, "width": 800, "height": 600}, "main": {}})"}) {
        write_file(file, broken);
        EXPECT_FALSE(shell::load_window_geometries(dir.path())) << broken;
    }
    const WindowGeometry saved{0, 0, 900, 650, false, false, true};
    ASSERT_TRUE(shell::save_window_geometry(dir.path(), "main", saved));
    auto reloaded = shell::load_window_geometries(dir.path());
    ASSERT_TRUE(reloaded) << reloaded.error();
    EXPECT_EQ(*reloaded, (shell::WindowGeometries{{"main", saved}}));
}

struct PlacementCase {
    const char* name;
    WindowGeometry saved;
    bool keeps_position;
    std::uint32_t width;
    std::uint32_t height;
};

class WindowPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(WindowPlacement, KeepsTheWindowReachable) {
    // Two screens side by side, the right one lower.
    const std::vector<ScreenArea> screens{{0, 0, 1920, 1080}, {1920, 200, 1280, 1024}};
    const auto& c = GetParam();
    const Placement placed = shell::place_window(c.saved, 800, 600, screens);
    EXPECT_EQ(placed.position, c.keeps_position);
    EXPECT_EQ(placed.geometry.width, c.width);
    EXPECT_EQ(placed.geometry.height, c.height);
    // x comes back unchanged even where the position is given up, so a caller has to look at
    // position before using the coordinates.
    EXPECT_EQ(placed.geometry.x, c.saved.x);
    EXPECT_EQ(placed.geometry.maximized, c.saved.maximized);
}

// -1200 + 1280 leaves 80 pixels on the left screen, enough to keep the position. At x 2200 the
// window is over the right screen, whose top is y 200, so y 100 puts its title bar above it. The
// right screen ends at 1920 + 1280 = 3200, so x 4000 meets none. 300x200 grows to the 800x600
// given as the minimum.
INSTANTIATE_TEST_SUITE_P(
    Screens, WindowPlacement,
    ::testing::Values(PlacementCase{"OnTheFirstScreen", {100, 100, 1280, 720}, true, 1280, 720},
                      PlacementCase{"OnTheSecondScreen", {2000, 300, 1000, 700}, true, 1000, 700},
                      PlacementCase{"MostlyOffTheLeftEdge", {-1200, 50, 1280, 720}, true, 1280, 720},
                      PlacementCase{"TitleBarAboveTheScreen", {100, -30, 1280, 720}, false, 1280, 720},
                      PlacementCase{"AboveTheLowerScreen", {2200, 100, 900, 700}, false, 900, 700},
                      PlacementCase{"OnAScreenThatIsGone", {4000, 100, 1280, 720}, false, 1280, 720},
                      PlacementCase{"BelowTheMinimum", {10, 10, 300, 200}, true, 800, 600}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
