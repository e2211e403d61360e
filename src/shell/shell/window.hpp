// The main window as the backend sees it: its geometry and monitor.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace shell {

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

// The part of a monitor that windows may use (without menu bars, docks, panels).
struct WorkArea {
    PhysicalPosition position;
    PhysicalSize size;
    bool operator==(const WorkArea&) const = default;
};

struct Monitor {
    std::string name;
    PhysicalPosition position;
    PhysicalSize size;
    WorkArea work_area;
    double scale_factor = 1.0;
};

// A window of the application; all geometry is in physical pixels.
class Window {
public:
    virtual ~Window() = default;

    virtual std::string label() const = 0;
    // The monitor the window is on; none when it is on no monitor.
    virtual Result<std::optional<Monitor>> current_monitor() = 0;
    virtual Result<PhysicalSize> outer_size() = 0;
    virtual Result<PhysicalPosition> outer_position() = 0;
    virtual Result<void> set_size(PhysicalSize size) = 0;
    virtual Result<void> set_position(PhysicalPosition position) = 0;
    virtual Result<void> set_focus() = 0;
};

// The label of the application's one main window.
inline constexpr const char* MAIN_WINDOW_LABEL = "main";

}  // namespace shell
