// The native menu bar as data.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "json/value_fwd.hpp"

namespace shell {

// The native menu bar as data; each backend renders it its own way.
struct MenuItem {
    enum class Kind { Action, Separator, Submenu, Standard };

    Kind kind = Kind::Action;
    std::string id;  // reported in menu events (actions) or the standard role
    std::string label;
    std::optional<std::string> accelerator;
    bool enabled = true;
    std::vector<MenuItem> children;  // for submenus

    static MenuItem action(std::string id, std::string label, std::optional<std::string> accelerator = {});
    static MenuItem separator();
    static MenuItem submenu(std::string label, std::vector<MenuItem> children, std::string id = {});
    static MenuItem standard(std::string role, std::string label = {});
};

struct Menu {
    std::vector<MenuItem> items;  // the top-level submenus
};

// The menu as data for scripts and tests: an array of entries, each
// {"kind": "action"|"standard"|"submenu"|"separator", ...} with "id" (actions),
// "role" (standard items), "label", "accelerator" (actions, text or null),
// "enabled" and "children" (submenus).
json::Value menu_to_json(const Menu& menu);

}  // namespace shell
