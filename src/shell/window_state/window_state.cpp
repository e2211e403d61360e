/*
 * Keeps the sidebar width in a locked store and mirrors it to a JSON file in the application's
 * data folder. load_state reads the file and fills the store; save_sidebar_width changes the store
 * and rewrites the whole file from it. Both look the store up in the app handle, so it has to be
 * registered there before either has an effect on it.
 */
#include "window_state/window_state.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "json/read.hpp"
#include "util/atomic_write.hpp"

namespace window_state {
namespace fs = std::filesystem;

bool WindowStateStore::with_state(const std::function<void(WindowDimensions&)>& fn) {
    return state_.with([&fn](WindowDimensions& dims) { fn(dims); }).has_value();
}

double WindowStateStore::sidebar_width() {
    // Stays the answer when with_state does not run the function.
    double width = DEFAULT_SIDEBAR_WIDTH;
    with_state([&](WindowDimensions& dims) { width = dims.sidebar_width; });
    return width;
}

Result<fs::path> app_state_path(const shell::AppHandle& app) {
    auto dir = app.app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    return *dir / FILE_NAME;
}

std::string serialize(const WindowDimensions& dims) {
    json::Value out = json::Value::object();
    // JSON has no notation for NaN or infinity.
    out["sidebar_width"] = std::isfinite(dims.sidebar_width) ? json::Value(dims.sidebar_width) : json::Value(nullptr);
    return out.dump(2);
}

::json::Status json_read(::json::Deserializer& de, WindowDimensions& dims) {
    return ::json::read_struct(de, "WindowDimensions", {::json::field("sidebar_width", dims.sidebar_width)});
}

Result<WindowDimensions> parse(const std::string& text) { return ::json::from_text<WindowDimensions>(text); }

void load_state(const shell::AppHandle& app) {
    double width = DEFAULT_SIDEBAR_WIDTH;
    if (auto path = app_state_path(app)) {
        // With an error code exists does not throw; a path that cannot be examined counts as a
        // missing file.
        std::error_code ec;
        if (fs::exists(*path, ec)) {
            std::ifstream in(*path, std::ios::binary);
            // The extra parentheses around the first iterator keep this from being parsed as a
            // function declaration.
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (in.is_open() && !in.bad())
                if (auto dims = parse(text)) width = dims->sidebar_width;
        }
    }
    auto store = app.try_state<WindowStateStore>();
    // Runs even when nothing was read, so a width already in the store gives way to the default.
    if (store) store->with_state([&](WindowDimensions& dims) { dims.sidebar_width = width; });
}

void save_sidebar_width(const shell::AppHandle& app, double width) {
    auto store = app.try_state<WindowStateStore>();
    if (!store) return;
    // The lock is held across the write so that saves reach the file in order.
    store->with_state([&](WindowDimensions& dims) {
        // Set before any step that can fail, so the new width holds for this run even if the file
        // cannot be written.
        dims.sidebar_width = width;
        auto path = app_state_path(app);
        if (!path) return;
        std::error_code ec;
        // On a first run the data folder may not exist yet.
        fs::create_directories(path->parent_path(), ec);
        (void)util::write_file_atomic(*path, serialize(dims));
    });
}

}  // namespace window_state
