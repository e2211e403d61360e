/*
 * Factory functions that build each kind of menu item, setting only the fields that kind uses and
 * leaving the others at their defaults.
 */
#include "shell/menu_model.hpp"

namespace shell {

MenuItem MenuItem::action(std::string id, std::string label, std::optional<std::string> accelerator) {
    MenuItem item;
    item.kind = Kind::Action;
    item.id = std::move(id);
    item.label = std::move(label);
    item.accelerator = std::move(accelerator);
    return item;
}

MenuItem MenuItem::separator() {
    MenuItem item;
    item.kind = Kind::Separator;
    return item;
}

MenuItem MenuItem::submenu(std::string label, std::vector<MenuItem> children, std::string id) {
    MenuItem item;
    item.kind = Kind::Submenu;
    item.id = std::move(id);
    // The children are taken by value and moved in, so the submenu owns its whole subtree.
    item.label = std::move(label);
    item.children = std::move(children);
    return item;
}

MenuItem MenuItem::standard(std::string role, std::string label) {
    MenuItem item;
    item.kind = Kind::Standard;
    // The role shares the id field with actions, so readers must check the kind before
    // interpreting it.
    item.id = std::move(role);
    item.label = std::move(label);
    return item;
}

}  // namespace shell
