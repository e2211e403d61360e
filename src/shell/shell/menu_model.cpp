/*
 * Builds menu entries through small factories and turns a finished menu into a JSON array. All
 * kinds share one struct, so each factory sets the fields its kind uses and leaves the rest at
 * their defaults. item_to_json then switches on the kind to choose which keys to write, and calls
 * itself for the children of a submenu, so nested menus come out nested.
 */
#include "shell/menu_model.hpp"

#include "json/value.hpp"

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
    item.label = std::move(label);
    item.children = std::move(children);
    return item;
}

// The role is kept in the id field, which item_to_json writes under "role" instead of "id".
MenuItem MenuItem::standard(std::string role, std::string label) {
    MenuItem item;
    item.kind = Kind::Standard;
    item.id = std::move(role);
    item.label = std::move(label);
    return item;
}

}  // namespace shell

namespace shell {
namespace {

json::Value item_to_json(const MenuItem& item) {
    json::Value out = json::Value::object();
    switch (item.kind) {
        // Returns before the shared "enabled" below, so a separator comes out as its kind alone.
        case MenuItem::Kind::Separator: out["kind"] = "separator"; return out;
        case MenuItem::Kind::Action:
            out["kind"] = "action";
            out["id"] = item.id;
            out["label"] = item.label;
            out["accelerator"] = item.accelerator ? json::Value(*item.accelerator) : nullptr;
            break;
        case MenuItem::Kind::Standard:
            out["kind"] = "standard";
            out["role"] = item.id;
            out["label"] = item.label;
            break;
        case MenuItem::Kind::Submenu:
            out["kind"] = "submenu";
            // submenu() defaults the id to empty, and the key is then left out rather than written
            // as an empty text.
            if (!item.id.empty()) out["id"] = item.id;
            out["label"] = item.label;
            break;
    }
    out["enabled"] = item.enabled;
    if (item.kind == MenuItem::Kind::Submenu) {
        auto& children = out["children"] = json::Value::array();
        for (const auto& child : item.children) children.push_back(item_to_json(child));
    }
    return out;
}

}  // namespace

json::Value menu_to_json(const Menu& menu) {
    auto out = json::Value::array();
    for (const auto& item : menu.items) out.push_back(item_to_json(item));
    return out;
}

}  // namespace shell
