// FSM_HIERARCHY: which machine runs only while another is in certain states. A child runs while
// its parent's state text is one of the listed names; the manager reads the rows in order.
#pragma once
#include <array>
#include <span>
#include <string_view>

namespace states::machines {

struct HierarchyRow {
    std::string_view parent;
    std::span<const std::string_view> parent_states;
    std::string_view child;
};

namespace hierarchy_states {
inline constexpr std::array<std::string_view, 3> APP_RESTORE_MAIN_EXITING{"Restore", "Main", "Exiting"};
inline constexpr std::array<std::string_view, 2> APP_RESTORE_MAIN{"Restore", "Main"};
inline constexpr std::array<std::string_view, 1> PROJECT_IO_OPENED{"Opened"};
}  // namespace hierarchy_states

inline constexpr std::array<HierarchyRow, 4> FSM_HIERARCHY{{
    {"app", hierarchy_states::APP_RESTORE_MAIN_EXITING, "project_io"},
    {"app", hierarchy_states::APP_RESTORE_MAIN, "ui_panel"},
    {"project_io", hierarchy_states::PROJECT_IO_OPENED, "editor"},
    {"project_io", hierarchy_states::PROJECT_IO_OPENED, "auto_export"},
}};

}  // namespace states::machines
