// The UI state the application keeps between runs.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "json/deserializer.hpp"
#include "runtime/guarded.hpp"
#include "shell/app_handle.hpp"
#include "util/result.hpp"

namespace window_state {

inline constexpr const char* FILE_NAME = "app_state.json";
inline constexpr double DEFAULT_SIDEBAR_WIDTH = 256.0;

// The persisted UI state: only the sidebar width, in the UI's own unit.
struct WindowDimensions {
    double sidebar_width = DEFAULT_SIDEBAR_WIDTH;
};

// {"sidebar_width": number} (the key exactly once, other keys skipped) or [number].
::json::Status json_read(::json::Deserializer& de, WindowDimensions& dims);

// The managed window state behind its own lock.
class WindowStateStore {
public:
    // Runs fn with the state locked; false (and fn not run) when an earlier
    // holder failed inside.
    bool with_state(const std::function<void(WindowDimensions&)>& fn);
    double sidebar_width();

private:
    runtime::Guarded<WindowDimensions> state_;
};

Result<std::filesystem::path> app_state_path(const shell::AppHandle& app);
// "{\n  \"sidebar_width\": 312.5\n}"; a non-finite width is written as null.
std::string serialize(const WindowDimensions& dims);
// An object with "sidebar_width" exactly once holding a number, or [number].
Result<WindowDimensions> parse(const std::string& text);

// Fills the managed store from the file; 256.0 on any problem.
void load_state(const shell::AppHandle& app);
// Stores the width and rewrites the file; never fails.
void save_sidebar_width(const shell::AppHandle& app, double width);

}  // namespace window_state
