/*
 * Builds the list of editor actions and turns it into JSON for the web UI. A request's locale is
 * first reduced to one of two codes; then the built-in definitions are moved one by one into
 * catalog items, each gaining its placements for that locale and a flag for feature support, and
 * the items are sorted. The JSON side walks the finished catalog and writes each variant as an
 * object whose "kind" names the alternative held. Definitions, groups and catalog are created
 * afresh per request, so callers may change or consume what they get.
 */
#include "editor_actions/editor_action_catalog.hpp"

#include <algorithm>

#include "model/format.hpp"

namespace editor_actions {
namespace {

// Merges several lambdas into one visitor for std::visit. The using line brings the call operators
// of all bases into one overload set; without it a call would be ambiguous between them.
// std::visit needs a match for each alternative, so adding one to a variant stops the build until
// its to_json has a lambda for it.
template <class... Fs>
struct Overload : Fs... {
    using Fs::operator()...;
};

// Starts a tagged object. Callers add the keys that belong to the kind; an alternative without
// data is complete as returned.
json::Value with_kind(std::string_view kind) {
    json::Value out = json::Value::object();
    out["kind"] = std::string(kind);
    return out;
}

// A text label adds nothing to its kind, so a reader has only the labelKey of the surrounding item
// to go by.
json::Value to_json(const EditorActionIcon& icon) {
    return std::visit(Overload{
                          [](const icon::Lucide& i) {
                              json::Value out = with_kind("lucide");
                              out["name"] = i.name;
                              return out;
                          },
                          [](const icon::LucideWithLabel& i) {
                              json::Value out = with_kind("lucideWithLabel");
                              out["name"] = i.name;
                              out["labelKey"] = i.label_key;
                              return out;
                          },
                          [](const icon::TextLabel&) { return with_kind("textLabel"); },
                      },
                      icon);
}

// The keys depend on the kind, so a reader must look at "kind" first: bold gives
// {"kind":"chain","command":"toggleBold"}, while ruby gives {"kind":"modal","modal":"ruby"}.
json::Value to_json(const EditorActionEntry& action) {
    return std::visit(Overload{
                          [](const act::Chain& a) {
                              json::Value out = with_kind("chain");
                              out["command"] = a.command;
                              return out;
                          },
                          [](const act::Modal& a) {
                              json::Value out = with_kind("modal");
                              out["modal"] = a.modal;
                              return out;
                          },
                          [](const act::Ui& a) {
                              json::Value out = with_kind("ui");
                              out["action"] = a.action;
                              return out;
                          },
                          [](const act::Select& a) {
                              json::Value out = with_kind("select");
                              out["mark"] = a.mark;
                              out["attr"] = a.attr;
                              // Options keep their order from the definition. The second font
                              // family choice becomes
                              // {"value":"serif","labelKey":"menu.font_family_serif"}.
                              json::Value options = json::Value::array();
                              for (const auto& option : a.options) {
                                  json::Value o = json::Value::object();
                                  o["value"] = option.value;
                                  o["labelKey"] = option.label_key;
                                  options.push_back(std::move(o));
                              }
                              out["options"] = std::move(options);
                              return out;
                          },
                          [](const act::ColorPicker& a) {
                              // Mark and attribute are sent separately because they can differ:
                              // the background picker names the mark background_color but the
                              // attribute color.
                              json::Value out = with_kind("colorPicker");
                              out["mark"] = a.mark;
                              out["attr"] = a.attr;
                              out["noneLabelKey"] = a.none_label_key;
                              return out;
                          },
                      },
                      action);
}

// Shared by marks and nodes, which differ only in their kind. Missing attrs leave the key out
// altogether: image gives {"kind":"node","name":"image"}, while video also gets
// "attrs":{"provider":"local"}.
json::Value named_active(std::string_view kind, const std::string& name, const std::optional<json::Value>& attrs) {
    json::Value out = with_kind(kind);
    out["name"] = name;
    if (attrs) out["attrs"] = *attrs;
    return out;
}

// The attr kind has no name, only attributes, so it is not tied to one mark or node: alignLeft
// gives {"kind":"attr","attrs":{"textAlign":"left"}}.
json::Value to_json(const EditorActionActive& active) {
    return std::visit(Overload{
                          [](const active::Mark& a) { return named_active("mark", a.name, a.attrs); },
                          [](const active::Node& a) { return named_active("node", a.name, a.attrs); },
                          [](const active::Attr& a) {
                              json::Value out = with_kind("attr");
                              out["attrs"] = a.attrs;
                              return out;
                          },
                      },
                      active);
}

// Two of the conditions are fully described by their kind; only nodeSelection carries data, the
// list of node names.
json::Value to_json(const EditorActionWhen& condition) {
    return std::visit(Overload{
                          [](const when::Always&) { return with_kind("always"); },
                          [](const when::NonEmptyTextSelection&) { return with_kind("nonEmptyTextSelection"); },
                          [](const when::NodeSelection& w) {
                              json::Value out = with_kind("nodeSelection");
                              out["nodes"] = w.nodes;
                              return out;
                          },
                      },
                      condition);
}

// Keeps the given order and does not sort by priority, which is sent along for the reader to use.
// No placements give an empty array.
json::Value to_json(const Placements& placements) {
    json::Value out = json::Value::array();
    for (const auto& placement : placements) {
        json::Value p = json::Value::object();
        p["surface"] = placement.surface;
        p["priority"] = placement.priority;
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace

// Takes its arguments by value and moves them into the members, so temporaries are not copied.
// Inside the parentheses each name means the parameter, not the member. There are no default
// arguments: a definition has to state all thirteen values, with empty optionals for what it
// lacks.
EditorActionDefinition::EditorActionDefinition(std::string id, std::string label_key, std::string group_id,
                                               std::int32_t order, EditorActionIcon icon, EditorActionEntry action,
                                               std::optional<Feature> feature, std::optional<EditorActionActive> active,
                                               std::optional<EditorActionEnabled> enabled, std::string target,
                                               EditorActionWhen when, Placements placements,
                                               std::map<std::string, Placements> placements_by_locale)
    : id(std::move(id)),
      label_key(std::move(label_key)),
      group_id(std::move(group_id)),
      order(order),
      icon(std::move(icon)),
      action(std::move(action)),
      feature(feature),
      active(std::move(active)),
      enabled(std::move(enabled)),
      target(std::move(target)),
      when(std::move(when)),
      placements(std::move(placements)),
      placements_by_locale(std::move(placements_by_locale)) {}

// Writes the same thirteen keys for every item, whether or not its optionals are set. The name
// differs from the free to_json functions on purpose of lookup: a member called to_json would hide
// them inside this body.
json::Value EditorActionCatalogItem::to_json_value() const {
    json::Value out = json::Value::object();
    out["id"] = id;
    out["labelKey"] = label_key;
    out["groupId"] = group_id;
    out["order"] = order;
    out["icon"] = to_json(icon);
    out["action"] = to_json(action);
    // Both branches are spelled as json::Value because the conditional needs one common type. An
    // absent feature still gets its key, with a default-constructed value; active below works the
    // same way.
    out["feature"] = feature ? json::Value(std::string(model::feature_name(*feature))) : json::Value();
    out["active"] = active ? to_json(*active) : json::Value();
    // The definition stores only the command; the kind "can" is added here. For undo the result is
    // {"kind":"can","command":"undo"}.
    if (enabled) {
        json::Value e = with_kind("can");
        e["command"] = enabled->command;
        out["enabled"] = std::move(e);
    } else {
        out["enabled"] = nullptr;
    }
    out["target"] = target;
    out["when"] = to_json(when);
    out["placements"] = to_json(placements);
    out["supported"] = supported;
    return out;
}

// Groups and items are sent as two flat lists. An item points to its group through groupId, which
// equals the group's id, so renaming a group means changing both.
json::Value EditorActionCatalog::to_json_value() const {
    json::Value out = json::Value::object();
    out["locale"] = locale;
    json::Value group_list = json::Value::array();
    for (const auto& group : groups) {
        json::Value g = json::Value::object();
        g["id"] = group.id;
        g["labelKey"] = group.label_key;
        g["order"] = group.order;
        group_list.push_back(std::move(g));
    }
    out["groups"] = std::move(group_list);
    json::Value item_list = json::Value::array();
    for (const auto& item : items) item_list.push_back(item.to_json_value());
    out["items"] = std::move(item_list);
    return out;
}

// The ids are what the definitions below use as group_id, and nothing here checks that they match.
// Orders are ten apart, so a group can be put between two others without renumbering.
std::vector<EditorActionGroup> editor_action_group_definitions() {
    return {
        {"view", "toolbar.group.view", 10},   {"cjk", "toolbar.group.cjk", 20},
        {"asset", "toolbar.group.asset", 30}, {"align", "toolbar.group.align", 40},
        {"style", "toolbar.group.style", 50}, {"other", "toolbar.group.other", 60},
    };
}

// Order counts within a group and starts again at 10 in each one. Every toolbar priority below
// equals the action's order. Bubble priorities are numbered separately and repeat across groups:
// ruby and textColor both have 10.
std::vector<EditorActionDefinition> editor_action_definitions() {
    using Active = std::optional<EditorActionActive>;
    using Enabled = std::optional<EditorActionEnabled>;
    const auto toolbar = [](std::int32_t priority) { return EditorActionPlacement{"toolbar", priority}; };
    const auto bubble = [](std::int32_t priority) { return EditorActionPlacement{"bubble", priority}; };
    // No attrs, so the description names the mark alone, whatever attributes it carries.
    const auto mark = [](std::string name) -> Active { return active::Mark{std::move(name), std::nullopt}; };
    // Describes the state by the textAlign attribute alone, without a node name.
    const auto align = [](std::string side) -> Active {
        return active::Attr{json::Value::object({{"textAlign", side}})};
    };
    const auto text_label = icon::TextLabel{};
    const auto always = when::Always{};
    const auto selected = when::NonEmptyTextSelection{};
    const auto lucide = [](std::string name) { return icon::Lucide{std::move(name)}; };
    // Shared by all built-in actions: none has placements of its own for a locale, so "en" and
    // "ja" get the same ones.
    const std::map<std::string, Placements> none;

    std::vector<EditorActionDefinition> out;
    // Undo and redo are the only actions with an enabled command. Like zenMode they name no
    // feature, which makes them supported under any project format.
    out.emplace_back("undo", "menu.undo", "view", 10, lucide("Undo"), act::Chain{"undo"}, std::nullopt, Active{},
                     Enabled{EditorActionEnabled{"undo"}}, "selection", always, Placements{toolbar(10)}, none);
    out.emplace_back("redo", "menu.redo", "view", 20, lucide("Redo"), act::Chain{"redo"}, std::nullopt, Active{},
                     Enabled{EditorActionEnabled{"redo"}}, "selection", always, Placements{toolbar(20)}, none);
    // The one action of kind ui: it names an action of the interface, not an editor command or a
    // dialog.
    out.emplace_back("zenMode", "menu.view.zen_mode", "view", 30, lucide("Wind"), act::Ui{"zenMode"}, std::nullopt,
                     Active{}, Enabled{}, "selection", always, Placements{toolbar(30)}, none);
    // The actions that ask for a text selection are exactly those with a bubble placement; keep
    // the two in step when adding one.
    out.emplace_back("ruby", "menu.ruby", "cjk", 10, text_label, act::Modal{"ruby"}, Feature::Ruby, mark("ruby"),
                     Enabled{}, "selection", selected, Placements{toolbar(10), bubble(10)}, none);
    out.emplace_back("emphasis", "menu.emphasis", "cjk", 20, text_label, act::Chain{"toggleEmphasis"},
                     Feature::Emphasis, mark("emphasis"), Enabled{}, "selection", selected,
                     Placements{toolbar(20), bubble(20)}, none);
    out.emplace_back("sideline", "menu.sideline", "cjk", 30, text_label, act::Chain{"toggleSideLine"},
                     Feature::SideLine, mark("side_line"), Enabled{}, "selection", selected,
                     Placements{toolbar(30), bubble(30)}, none);
    out.emplace_back("warichu", "menu.warichu", "cjk", 40, text_label, act::Modal{"warichu"}, Feature::Warichu,
                     mark("warichu"), Enabled{}, "selection", selected, Placements{toolbar(40), bubble(40)}, none);
    // Gaiji and kaeriten need no selected text, and accordingly appear on the toolbar only.
    out.emplace_back("gaiji", "menu.gaiji", "cjk", 50, text_label, act::Modal{"gaiji"}, Feature::Gaiji, mark("gaiji"),
                     Enabled{}, "selection", always, Placements{toolbar(50)}, none);
    out.emplace_back("kaeriten", "menu.kaeriten", "cjk", 60, text_label, act::Modal{"kaeriten"}, Feature::Kaeriten,
                     mark("kaeriten"), Enabled{}, "selection", always, Placements{toolbar(60)}, none);
    // The priorities differ because gaiji and kaeriten have no bubble entry: box is seventh in its
    // toolbar group but follows warichu's 40 in the bubble with 50.
    out.emplace_back("box", "menu.box", "cjk", 70, text_label, act::Chain{"toggleBox"}, Feature::Box, mark("box"),
                     Enabled{}, "selection", selected, Placements{toolbar(70), bubble(50)}, none);
    out.emplace_back("image", "menu.image", "asset", 10, lucide("Image"), act::Modal{"image"}, Feature::Image,
                     Active{active::Node{"image", std::nullopt}}, Enabled{}, "block", always, Placements{toolbar(10)},
                     none);
    // Unlike image, the description includes an attribute, so it covers video nodes whose provider
    // is "local" and not video nodes in general.
    out.emplace_back("video", "menu.video", "asset", 20, lucide("Video"), act::Modal{"video"}, Feature::Video,
                     Active{active::Node{"video", json::Value::object({{"provider", "local"}})}}, Enabled{}, "block",
                     always, Placements{toolbar(20)}, none);
    // The side is written twice, in the command text and in the active attribute. Both must name
    // the same side, or the button would reflect another alignment than the one it sets.
    out.emplace_back("alignLeft", "menu.align_left", "align", 10, lucide("AlignLeft"), act::Chain{"setTextAlign:left"},
                     Feature::Alignment, align("left"), Enabled{}, "paragraph", always, Placements{toolbar(10)}, none);
    out.emplace_back("alignCenter", "menu.align_center", "align", 20, lucide("AlignCenter"),
                     act::Chain{"setTextAlign:center"}, Feature::Alignment, align("center"), Enabled{}, "paragraph",
                     always, Placements{toolbar(20)}, none);
    out.emplace_back("alignRight", "menu.align_right", "align", 30, lucide("AlignRight"),
                     act::Chain{"setTextAlign:right"}, Feature::Alignment, align("right"), Enabled{}, "paragraph",
                     always, Placements{toolbar(30)}, none);
    out.emplace_back("bold", "menu.bold", "style", 10, lucide("Bold"), act::Chain{"toggleBold"}, Feature::Bold,
                     mark("bold"), Enabled{}, "selection", selected, Placements{toolbar(10), bubble(60)}, none);
    out.emplace_back("italic", "menu.italic", "style", 20, lucide("Italic"), act::Chain{"toggleItalic"},
                     Feature::Italic, mark("italic"), Enabled{}, "selection", selected,
                     Placements{toolbar(20), bubble(70)}, none);
    out.emplace_back("underline", "menu.underline", "style", 30, lucide("Underline"), act::Chain{"toggleUnderline"},
                     Feature::Underline, mark("underline"), Enabled{}, "selection", selected,
                     Placements{toolbar(30), bubble(80)}, none);
    // The color and font actions leave active empty; their mark and attribute are named in the
    // action itself.
    out.emplace_back("textColor", "menu.color", "style", 40, text_label,
                     act::ColorPicker{"color", "color", "menu.color_none"}, Feature::Color, Active{}, Enabled{},
                     "selection", selected, Placements{toolbar(40), bubble(10)}, none);
    out.emplace_back("backgroundColor", "menu.background_color", "style", 50, text_label,
                     act::ColorPicker{"background_color", "color", "menu.background_color_none"},
                     Feature::BackgroundColor, Active{}, Enabled{}, "selection", selected,
                     Placements{toolbar(50), bubble(20)}, none);
    out.emplace_back(
        "fontFamily", "menu.font_family", "style", 60, text_label,
        act::Select{
            "font_family",
            "family",
            {{"", "menu.font_family_none"}, {"serif", "menu.font_family_serif"}, {"sans", "menu.font_family_sans"}}},
        Feature::FontFamily, Active{}, Enabled{}, "selection", selected, Placements{toolbar(60), bubble(30)}, none);
    // Levels are strings from "-3" to "3". The standard size is the empty value, not "0", and
    // stands in the middle so that the choices run from small to large.
    out.emplace_back("fontSize", "menu.font_size", "style", 70, text_label,
                     act::Select{"font_size",
                                 "level",
                                 {{"-3", "menu.font_size_minus3"},
                                  {"-2", "menu.font_size_minus2"},
                                  {"-1", "menu.font_size_minus1"},
                                  {"", "menu.font_size_standard"},
                                  {"1", "menu.font_size_plus1"},
                                  {"2", "menu.font_size_plus2"},
                                  {"3", "menu.font_size_plus3"}}},
                     Feature::FontSize, Active{}, Enabled{}, "selection", selected, Placements{toolbar(70), bubble(40)},
                     none);
    // The id, the command setRule and Feature::Rule are separate names; the catalog is sorted by
    // the id, which puts this action between gaiji and image.
    out.emplace_back("horizontalRule", "menu.hr", "other", 10, lucide("Scissors"), act::Chain{"setRule"}, Feature::Rule,
                     Active{}, Enabled{}, "block", always, Placements{toolbar(10)}, none);
    return out;
}

// The test is a case-sensitive prefix match: "en-US" gives "en", while "EN", "fr" and an empty
// string give "ja". The null check has to come first, as the optional is dereferenced after it.
std::string normalize_locale(const std::optional<std::string>& locale) {
    return locale && locale->starts_with("en") ? "en" : "ja";
}

// Uses the locale as given, so callers normalize it first. The temporary format lives until the
// inner call has returned, which covers the reference to its features.
EditorActionCatalog build_editor_action_catalog(const std::string& locale) {
    return build_editor_action_catalog(locale, editor_action_definitions(),
                                       model::format::MoxilEditorFormat{}.supported_features());
}

// Takes the definitions by value because the loop empties them by moving their members out.
EditorActionCatalog build_editor_action_catalog(const std::string& locale,
                                                std::vector<EditorActionDefinition> definitions,
                                                const std::set<Feature>& supported) {
    EditorActionCatalog catalog{locale, editor_action_group_definitions(), {}};
    for (auto& definition : definitions) {
        // Needs an exact key: "en-US" would not find an entry for "en". The map itself is never
        // moved from, so the iterator stays valid while the other members are.
        auto localized = definition.placements_by_locale.find(locale);
        // Values follow the member order of EditorActionCatalogItem, so a new member needs its
        // value at the same position. A locale's placements replace the default list as a whole
        // and are not merged with it. An action whose feature is missing from the set stays in the
        // catalog with supported false; one without a feature is always supported.
        EditorActionCatalogItem item{
            std::move(definition.id),
            std::move(definition.label_key),
            std::move(definition.group_id),
            definition.order,
            std::move(definition.icon),
            std::move(definition.action),
            definition.feature,
            std::move(definition.active),
            std::move(definition.enabled),
            std::move(definition.target),
            std::move(definition.when),
            localized != definition.placements_by_locale.end() ? localized->second : std::move(definition.placements),
            !definition.feature || supported.contains(*definition.feature),
        };
        catalog.items.push_back(std::move(item));
    }
    // Compares ids as plain strings, so alignCenter comes before alignLeft although its order is
    // higher. Display order has to come from the order and priority fields. Items with equal ids
    // would keep their definition order.
    std::stable_sort(catalog.items.begin(), catalog.items.end(),
                     [](const auto& a, const auto& b) { return a.id < b.id; });
    return catalog;
}

// The entry point for a raw locale: it normalizes before building, so the catalog holds "en" or
// "ja" and lookups by locale use the same code.
EditorActionCatalog get_editor_action_catalog(const std::optional<std::string>& locale) {
    return build_editor_action_catalog(normalize_locale(locale));
}

json::Value get_editor_action_catalog_json(const std::optional<std::string>& locale) {
    return get_editor_action_catalog(locale).to_json_value();
}

}  // namespace editor_actions
