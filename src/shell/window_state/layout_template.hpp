// The layout templates: the placements of the main window on its monitor's work area.
#pragma once
#include <array>
#include <optional>
#include <string_view>

#include "shell/window.hpp"

namespace window_state {

// The seven placements of the main window on its monitor's work area.
enum class LayoutTemplate { Center = 0, Left, Right, TopLeft, TopRight, BottomLeft, BottomRight };

inline constexpr std::array<LayoutTemplate, 7> ALL_TEMPLATES = {
    LayoutTemplate::Center,   LayoutTemplate::Left,       LayoutTemplate::Right,      LayoutTemplate::TopLeft,
    LayoutTemplate::TopRight, LayoutTemplate::BottomLeft, LayoutTemplate::BottomRight};

// The menu item id that selects the template ("template-center" …).
std::string_view menu_id(LayoutTemplate layout);
std::optional<LayoutTemplate> template_for_menu_id(std::string_view id);

struct Placement {
    shell::PhysicalSize size;
    shell::PhysicalPosition position;
    bool operator==(const Placement&) const = default;
};

// Where the template puts a window on that work area.
Placement place(LayoutTemplate layout, const shell::WorkArea& area);

// Sizes and moves the window onto its current monitor by the template; without
// a monitor nothing changes. Setter errors are ignored: the position is set even
// when the size could not be.
void apply_template(shell::Window& window, LayoutTemplate layout);

}  // namespace window_state
