/*
 * Keeps window geometries in one JSON file and decides where a saved window may reappear. Loading
 * and saving both go through read_file, which treats an absent file as an empty object; to_json
 * and from_json translate single entries and have to agree on the key names. place_window touches
 * no file: it takes a saved geometry and the present screens, and reports whether the old position
 * still leaves enough of the window's top within reach.
 */
#include "shell/window_geometry.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>

#include "json/parse.hpp"
#include "json/value.hpp"
#include "util/atomic_write.hpp"

namespace shell {
namespace {

// The strip at the top of a window that must stay on a screen for the user to grab it.
constexpr std::int64_t GRAB_STRIP = 40;

json::Value to_json(const WindowGeometry& g) {
    return json::Value{{"x", g.x},
                       {"y", g.y},
                       {"width", g.width},
                       {"height", g.height},
                       {"maximized", g.maximized},
                       {"fullscreen", g.fullscreen},
                       {"decorated", g.decorated}};
}

// Answers false, with out untouched, when the key is absent, is no integer or does not fit T. A
// width of -5 is refused by the unsigned branch, an x of 3000000000 by the signed one, since it
// exceeds 2147483647.
template <class T>
bool read_integer(const json::Value& entry, const char* key, T& out) {
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_number_integer()) return false;
    if constexpr (std::is_unsigned_v<T>) {
        if (found->is_number_unsigned()) {
            const auto value = found->get<std::uint64_t>();
            if (value > std::numeric_limits<T>::max()) return false;
            out = static_cast<T>(value);
            return true;
        }
        return false;
    } else {
        const auto value = found->get<std::int64_t>();
        if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) return false;
        out = static_cast<T>(value);
        return true;
    }
}

bool read_flag(const json::Value& entry, const char* key, bool& out) {
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_boolean()) return false;
    out = found->get<bool>();
    return true;
}

// All seven fields are required: an entry lacking one is dropped whole, so a new field added here
// would make entries saved without it unreadable.
std::optional<WindowGeometry> from_json(const json::Value& entry) {
    if (!entry.is_object()) return std::nullopt;
    WindowGeometry g;
    if (!read_integer(entry, "x", g.x) || !read_integer(entry, "y", g.y) || !read_integer(entry, "width", g.width) ||
        !read_integer(entry, "height", g.height) || !read_flag(entry, "maximized", g.maximized) ||
        !read_flag(entry, "fullscreen", g.fullscreen) || !read_flag(entry, "decorated", g.decorated))
        return std::nullopt;
    if (g.width == 0 || g.height == 0) return std::nullopt;
    return g;
}

Result<json::Value> read_file(const std::filesystem::path& path) {
    std::error_code ec;
    // A failing existence check also lands here, because exists() answers false on an error.
    if (!std::filesystem::exists(path, ec)) return json::Value::object();
    std::ifstream in(path, std::ios::binary);
    if (!in) return err("cannot read " + path.string());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return err(path.string() + " does not hold saved windows");
    return std::move(*parsed);
}

}  // namespace

Result<WindowGeometries> load_window_geometries(const std::filesystem::path& data_dir) {
    auto file = read_file(data_dir / WINDOW_GEOMETRY_FILE);
    if (!file) return std::unexpected(file.error());
    WindowGeometries windows;
    // One malformed entry costs only its own window; the others still load.
    for (const auto& [label, entry] : file->items())
        if (auto g = from_json(entry)) windows.emplace(label, *g);
    return windows;
}

Result<void> save_window_geometry(const std::filesystem::path& data_dir, const std::string& label,
                                  const WindowGeometry& geometry) {
    const auto path = data_dir / WINDOW_GEOMETRY_FILE;
    // A broken file is replaced rather than kept: it holds nothing we could restore.
    json::Value file = read_file(path).value_or(json::Value::object());
    // Replaces just this label's entry in what was read, so the other windows' entries are written
    // back as they were.
    file[label] = to_json(geometry);
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    return util::write_file_atomic(path, file.dump(2) + "\n");
}

Placement place_window(WindowGeometry saved, std::uint32_t min_width, std::uint32_t min_height,
                       const std::vector<ScreenArea>& screens) {
    Placement placement;
    // Raised before anything is measured, so the checks below see the size the window will really
    // get.
    saved.width = std::max(saved.width, min_width);
    saved.height = std::max(saved.height, min_height);
    placement.geometry = saved;
    // 64 bits throughout: adding a 32-bit signed x to an unsigned width would turn a negative
    // position into a huge number, and large values could wrap.
    const std::int64_t left = saved.x;
    const std::int64_t right = left + saved.width;
    const std::int64_t top = saved.y;
    // A window lower than the strip is judged by its own height.
    const std::int64_t strip_bottom = top + std::min<std::int64_t>(GRAB_STRIP, saved.height);
    for (const auto& s : screens) {
        const std::int64_t s_left = s.x;
        const std::int64_t s_right = s_left + s.width;
        const std::int64_t s_top = s.y;
        const std::int64_t s_bottom = s_top + s.height;
        // On a screen from 0 to 1920, an 800 wide window at x 1880 shows exactly 40 pixels and
        // passes; at 1900 it shows 20 and fails. The same screen must also hold the strip's full
        // height: on a 1080 high screen, a top of 1050 puts its bottom at 1090, which is too low.
        const bool across = std::min(right, s_right) - std::max(left, s_left) >= GRAB_STRIP;
        const bool down = top >= s_top && strip_bottom <= s_bottom;
        if (across && down) {
            placement.position = true;
            break;
        }
    }
    return placement;
}

}  // namespace shell
