// The catalog of editor actions the web UI builds its toolbar and bubble menu
// from: names of the editor's commands, marks, icons and translation keys, and
// whether the editor's project format supports each action's feature.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.hpp"
#include "model/feature.hpp"

namespace editor_actions {

using model::Feature;

struct EditorActionGroup {
    std::string id;
    std::string label_key;
    std::int32_t order = 0;
};

namespace icon {
struct Lucide {
    std::string name;
};
struct LucideWithLabel {
    std::string name;
    std::string label_key;
};
struct TextLabel {};
}  // namespace icon
using EditorActionIcon = std::variant<icon::Lucide, icon::LucideWithLabel, icon::TextLabel>;

struct EditorActionSelectOption {
    std::string value;  // empty: the unset state
    std::string label_key;
};

namespace act {
struct Chain {
    std::string command;
};
struct Modal {
    std::string modal;
};
struct Ui {
    std::string action;
};
struct Select {
    std::string mark;
    std::string attr;
    std::vector<EditorActionSelectOption> options;
};
struct ColorPicker {
    std::string mark;
    std::string attr;
    std::string none_label_key;
};
}  // namespace act
using EditorActionEntry = std::variant<act::Chain, act::Modal, act::Ui, act::Select, act::ColorPicker>;

namespace active {
struct Mark {
    std::string name;
    std::optional<json::Value> attrs;
};
struct Node {
    std::string name;
    std::optional<json::Value> attrs;
};
struct Attr {
    json::Value attrs;
};
}  // namespace active
using EditorActionActive = std::variant<active::Mark, active::Node, active::Attr>;

// The one form: the UI asks the editor whether `command` can run.
struct EditorActionEnabled {
    std::string command;
};

namespace when {
struct Always {};
struct NonEmptyTextSelection {};
struct NodeSelection {
    std::vector<std::string> nodes;
};
}  // namespace when
using EditorActionWhen = std::variant<when::Always, when::NonEmptyTextSelection, when::NodeSelection>;

struct EditorActionPlacement {
    std::string surface;  // "toolbar" or "bubble"
    std::int32_t priority = 0;
};

using Placements = std::vector<EditorActionPlacement>;

struct EditorActionDefinition {
    EditorActionDefinition(std::string id, std::string label_key, std::string group_id, std::int32_t order,
                           EditorActionIcon icon, EditorActionEntry action, std::optional<Feature> feature,
                           std::optional<EditorActionActive> active, std::optional<EditorActionEnabled> enabled,
                           std::string target, EditorActionWhen when, Placements placements,
                           std::map<std::string, Placements> placements_by_locale);

    std::string id;
    std::string label_key;
    std::string group_id;
    std::int32_t order;
    EditorActionIcon icon;
    EditorActionEntry action;
    std::optional<Feature> feature;
    std::optional<EditorActionActive> active;
    std::optional<EditorActionEnabled> enabled;
    std::string target;  // "selection", "paragraph" or "block"
    EditorActionWhen when;
    Placements placements;
    // Replaces `placements` for one locale.
    std::map<std::string, Placements> placements_by_locale;
};

struct EditorActionCatalogItem {
    std::string id;
    std::string label_key;
    std::string group_id;
    std::int32_t order = 0;
    EditorActionIcon icon;
    EditorActionEntry action;
    std::optional<Feature> feature;
    std::optional<EditorActionActive> active;
    std::optional<EditorActionEnabled> enabled;
    std::string target;
    EditorActionWhen when;
    Placements placements;
    bool supported = true;

    json::Value to_json_value() const;
};

struct EditorActionCatalog {
    std::string locale;  // "en" or "ja"
    std::vector<EditorActionGroup> groups;
    std::vector<EditorActionCatalogItem> items;  // sorted by id

    json::Value to_json_value() const;
};

// The 23 built-in actions in definition order, built anew on each call.
std::vector<EditorActionDefinition> editor_action_definitions();
// The six toolbar groups in their order, built anew on each call.
std::vector<EditorActionGroup> editor_action_group_definitions();

// "en" for a locale starting with "en", else (also none) "ja".
std::string normalize_locale(const std::optional<std::string>& locale);

EditorActionCatalog build_editor_action_catalog(const std::string& locale);
// The same over given definitions and supported features.
EditorActionCatalog build_editor_action_catalog(const std::string& locale,
                                                std::vector<EditorActionDefinition> definitions,
                                                const std::set<Feature>& supported);
EditorActionCatalog get_editor_action_catalog(const std::optional<std::string>& locale);

// The reply of the IPC command `get_editor_action_catalog`.
json::Value get_editor_action_catalog_json(const std::optional<std::string>& locale);

}  // namespace editor_actions
