// What the shell keeps of its windows between runs: size, position, maximised, full
// screen and decorations; never visibility (every window starts visible). One JSON object
// in the application data folder, keyed by window label, in the window system's own units
// (GTK's logical pixels). Size and position are those of the window's normal state, so
// that leaving the maximised or full-screen state brings it back where it was.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace shell {

inline constexpr const char* WINDOW_GEOMETRY_FILE = "window-geometry.json";

struct WindowGeometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool maximized = false;
    bool fullscreen = false;
    bool decorated = true;
    bool operator==(const WindowGeometry&) const = default;
};

using WindowGeometries = std::map<std::string, WindowGeometry>;

struct ScreenArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The saved windows; none when there is no file yet. A file that cannot be read or is not
// ours gives an error, and windows whose entry is malformed are left out.
Result<WindowGeometries> load_window_geometries(const std::filesystem::path& data_dir);
// Records one window, keeping the others, with an atomic rewrite of the file.
Result<void> save_window_geometry(const std::filesystem::path& data_dir, const std::string& label,
                                  const WindowGeometry& geometry);

struct Placement {
    WindowGeometry geometry;
    bool position = false;  // false: leave the position to the window system
};

// Where a saved window goes back to on the screens there are now: no smaller than the
// minimum, and at its old position only when its top strip (where the title bar is) still
// lies on one of the screens; else the window system places it.
Placement place_window(WindowGeometry saved, std::uint32_t min_width, std::uint32_t min_height,
                       const std::vector<ScreenArea>& screens);

}  // namespace shell
