/*
 * Keeps the sidebar width in memory behind a lock and mirrors it in a JSON file in the
 * application's data folder. load_state reads that file through parse and puts the width, or the
 * default, into the store; save_sidebar_width changes the store and then writes the file through
 * serialize. Both reach the value through with_state and look the store up in the app, so it has
 * to be managed before they run, or neither has any effect.
 */
#include "window_state/window_state.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/arg_types.hpp"
#include "util/atomic_write.hpp"

namespace window_state {
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// An exception from fn may leave the dimensions half changed, so the store is then marked poisoned
// and later calls return false without running fn. The exception itself still reaches the caller.
bool WindowStateStore::with_state(const std::function<void(WindowDimensions&)>& fn) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return false;
    try {
        fn(state_);
    } catch (...) {
        poisoned_ = true;
        throw;
    }
    return true;
}

double WindowStateStore::sidebar_width() {
    // The caller gets this default once the store is poisoned, because with_state then skips the
    // lambda.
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
    json out = json::object();
    // JSON cannot express NaN or infinity, so such a width is written as null.
    out["sidebar_width"] = std::isfinite(dims.sidebar_width) ? json(dims.sidebar_width) : json(nullptr);
    return out.dump(2);
}

Result<WindowDimensions> parse(const std::string& text) {
    // A key given twice is an error, not "the last one wins".
    bool duplicate = false;
    // Holds one set of keys per object still open. In {"sidebar_width": 300, "sidebar_width": 310}
    // the second insert fails, which sets the flag.
    std::vector<std::set<std::string>> keys;
    json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) keys.emplace_back();
        if (event == json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
        // Only the record's own keys count; values of other keys are skipped whole.
        if (event == json::parse_event_t::key && keys.size() == 1 && !keys.back().insert(parsed.get<std::string>()).second)
            duplicate = true;
        return true;
    };
    json value = json::parse(text, watch, false);
    if (value.is_discarded()) return err("app_state.json is not valid JSON");
    // In [{"a": 1, "a": 2}] the inner object is also the only one open and sets the flag, so it
    // counts only when the document itself is an object.
    if (duplicate && value.is_object()) return err("duplicate field in struct WindowDimensions");
    WindowDimensions dims;
    if (value.is_array()) {
        if (value.empty()) return err("invalid length 0, expected struct WindowDimensions with 1 element");
        if (value.size() != 1) return err("invalid length, expected struct WindowDimensions with 1 element");
        auto width = app::read_number(value[0]);
        if (!width) return std::unexpected(width.error());
        dims.sidebar_width = *width;
        return dims;
    }
    if (!value.is_object()) return err(app::invalid_type(value, "struct WindowDimensions"));
    auto it = value.find("sidebar_width");
    if (it == value.end()) return err("missing field `sidebar_width`");
    auto width = app::read_number(*it);
    if (!width) return std::unexpected(width.error());
    dims.sidebar_width = *width;
    return dims;
}

void load_state(const shell::AppHandle& app) {
    // Stays in force when there is no path, no file, a failed read or a text that parse refuses.
    double width = DEFAULT_SIDEBAR_WIDTH;
    if (auto path = app_state_path(app)) {
        std::error_code ec;
        if (fs::exists(*path, ec)) {
            std::ifstream in(*path, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (in.is_open() && !in.bad())
                if (auto dims = parse(text)) width = dims->sidebar_width;
        }
    }
    auto store = app.try_state<WindowStateStore>();
    if (store) store->with_state([&](WindowDimensions& dims) { dims.sidebar_width = width; });
}

void save_sidebar_width(const shell::AppHandle& app, double width) {
    auto store = app.try_state<WindowStateStore>();
    if (!store) return;
    // The lock is held across the write so that saves reach the file in order.
    store->with_state([&](WindowDimensions& dims) {
        // Memory changes first, so the new width holds for this run even if the path or the write
        // fails.
        dims.sidebar_width = width;
        auto path = app_state_path(app);
        if (!path) return;
        std::error_code ec;
        fs::create_directories(path->parent_path(), ec);
        (void)util::write_file_atomic(*path, serialize(dims));
    });
}

}  // namespace window_state
