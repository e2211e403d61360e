/*
 * Checks the catalog of editor actions that is handed out as JSON. The first tests go through the
 * finished catalog: the choice of locale, the order of groups and items, and the exact text of
 * chosen entries. The later ones use a hand-made item or pass definitions and features of their
 * own to the builder, to reach cases the standard catalog does not show, such as unsupported items
 * and placements that depend on the locale. Items come out sorted by id, so a position in the
 * result says nothing about the order of the definitions.
 */
#include <gtest/gtest.h>

#include "importer/editor_action_catalog/editor_action_catalog.hpp"

namespace {

using namespace importer::editor_action_catalog;

// The pointer leads into `catalog`, so the catalog has to be kept in a variable for as long as the
// result is used. Null when no item has the id.
const json::Value* item(const json::Value& catalog, std::string_view id) {
    for (const auto& i : catalog["items"]) {
        if (i["id"] == id) return &i;
    }
    return nullptr;
}

// A locale counts as English when it begins with lower-case "en", so "english" passes while "EN"
// and the too short "e" do not. Everything else listed here, no locale included, falls back to
// "ja".
TEST(EditorActionCatalog, LocaleIsNormalised) {
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {std::nullopt, "ja"}, {"en", "en"}, {"en-GB", "en"}, {"english", "en"}, {"EN", "ja"},
        {"fr", "ja"},         {"e", "ja"},  {"", "ja"},      {"ja-JP", "ja"},
    };
    for (const auto& [locale, expected] : cases) {
        EXPECT_EQ(get_editor_action_catalog_json(locale)["locale"], expected) << locale.value_or("<none>");
    }
}

TEST(EditorActionCatalog, GroupsInTableOrderItemsSortedById) {
    auto catalog = get_editor_action_catalog_json(std::nullopt);
    std::vector<std::string> groups;
    for (const auto& g : catalog["groups"]) groups.push_back(g["id"]);
    // Groups keep the order of their table; sorted by id, "align" would come first.
    EXPECT_EQ(groups, (std::vector<std::string>{"view", "cjk", "asset", "align", "style", "other"}));
    EXPECT_EQ(catalog["groups"][0].dump(), R"({"id":"view","labelKey":"toolbar.group.view","order":10})");
    std::vector<std::string> ids;
    for (const auto& i : catalog["items"]) {
        ids.push_back(i["id"]);
        EXPECT_EQ(i["supported"], true);
    }
    // The sorting shows in "undo": it is the first definition, as checked below, but the twentieth
    // of the 23 items.
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "alignCenter", "alignLeft", "alignRight", "backgroundColor", "bold",      "box",    "emphasis",
                       "fontFamily",  "fontSize",  "gaiji",      "horizontalRule",  "image",     "italic", "kaeriten",
                       "redo",        "ruby",      "sideline",   "textColor",       "underline", "undo",   "video",
                       "warichu",     "zenMode"}));
    EXPECT_EQ(editor_action_definitions().front().id, "undo");
}

// The whole dumped text is compared, so the order of the keys counts as well. An absent feature,
// active or enabled entry is written as null and not dropped, and a text label icon carries
// nothing but its kind.
TEST(EditorActionCatalog, GoldenItems) {
    auto catalog = get_editor_action_catalog_json("en");
    const std::pair<const char*, const char*> cases[] = {
        {"undo",
         R"({"id":"undo","labelKey":"menu.undo","groupId":"view","order":10,"icon":{"kind":"lucide","name":"Undo"},"action":{"kind":"chain","command":"undo"},"feature":null,"active":null,"enabled":{"kind":"can","command":"undo"},"target":"selection","when":{"kind":"always"},"placements":[{"surface":"toolbar","priority":10}],"supported":true})"},
        {"ruby",
         R"({"id":"ruby","labelKey":"menu.ruby","groupId":"cjk","order":10,"icon":{"kind":"textLabel"},"action":{"kind":"modal","modal":"ruby"},"feature":"Ruby","active":{"kind":"mark","name":"ruby"},"enabled":null,"target":"selection","when":{"kind":"nonEmptyTextSelection"},"placements":[{"surface":"toolbar","priority":10},{"surface":"bubble","priority":10}],"supported":true})"},
        {"textColor",
         R"({"id":"textColor","labelKey":"menu.color","groupId":"style","order":40,"icon":{"kind":"textLabel"},"action":{"kind":"colorPicker","mark":"color","attr":"color","noneLabelKey":"menu.color_none"},"feature":"Color","active":null,"enabled":null,"target":"selection","when":{"kind":"nonEmptyTextSelection"},"placements":[{"surface":"toolbar","priority":40},{"surface":"bubble","priority":10}],"supported":true})"},
    };
    for (auto [id, expected] : cases) {
        const auto* found = item(catalog, id);
        ASSERT_TRUE(found) << id;
        EXPECT_EQ(found->dump(), expected);
    }
    // Inside "active", by contrast, parts that do not apply are left out: the video node has
    // "attrs", the image node has none, and an alignment has no "name".
    EXPECT_EQ((*item(catalog, "video"))["active"].dump(),
              R"({"kind":"node","name":"video","attrs":{"provider":"local"}})");
    EXPECT_EQ((*item(catalog, "image"))["active"].dump(), R"({"kind":"node","name":"image"})");
    EXPECT_EQ((*item(catalog, "alignLeft"))["active"].dump(), R"({"kind":"attr","attrs":{"textAlign":"left"}})");
    EXPECT_EQ((*item(catalog, "alignLeft"))["target"], "paragraph");
    EXPECT_EQ((*item(catalog, "horizontalRule"))["target"], "block");
    std::vector<std::string> sizes;
    for (const auto& o : (*item(catalog, "fontSize"))["action"]["options"]) sizes.push_back(o["value"]);
    // The options are strings and keep the order of the table; sorted as text, "-1" would come
    // before "-3".
    EXPECT_EQ(sizes, (std::vector<std::string>{"-3", "-2", "-1", "", "1", "2", "3"}));
    EXPECT_EQ((*item(catalog, "fontFamily"))["action"]["options"][0].dump(),
              R"({"value":"","labelKey":"menu.font_family_none"})");
}

// An item put together by hand, to see how its parts are written: an icon with its own label, a ui
// action, a mark with attributes, a node selection and an empty placement list. The values are
// given by position, so a field added or moved in the struct has to be followed here.
TEST(EditorActionCatalog, OtherFormsAreWrittenAsDescribed) {
    EditorActionCatalogItem custom{"x",
                                   "k",
                                   "other",
                                   1,
                                   icon::LucideWithLabel{"Star", "menu.star"},
                                   act::Ui{"zen"},
                                   Feature::Vertical,
                                   active::Mark{"m", json::Value::object({{"a", 1}})},
                                   std::nullopt,
                                   "block",
                                   when::NodeSelection{{"image", "video"}},
                                   {},
                                   false};
    EXPECT_EQ(
        custom.to_json_value().dump(),
        R"({"id":"x","labelKey":"k","groupId":"other","order":1,"icon":{"kind":"lucideWithLabel","name":"Star","labelKey":"menu.star"},"action":{"kind":"ui","action":"zen"},"feature":"Vertical","active":{"kind":"mark","name":"m","attrs":{"a":1}},"enabled":null,"target":"block","when":{"kind":"nodeSelection","nodes":["image","video"]},"placements":[],"supported":false})");
}

}  // namespace

namespace {

using namespace importer::editor_action_catalog;

TEST(EditorActionCatalogBuild, UnsupportedFeatureIsListedAsUnsupported) {
    // `auto` makes a copy of the shared definitions, so moving it into the builder leaves the
    // originals alone.
    auto definitions = editor_action_definitions();
    auto catalog = build_editor_action_catalog("ja", std::move(definitions), {Feature::Bold});
    // Actions whose feature is not offered stay in the catalog and are only marked, so the count
    // is still 23.
    ASSERT_EQ(catalog.items.size(), 23u);
    for (const auto& i : catalog.items) {
        // An item that needs no feature is supported in any case; one that names a feature needs
        // it in the list passed in, which here holds Bold alone.
        bool expected = !i.feature || *i.feature == Feature::Bold;
        EXPECT_EQ(i.supported, expected) << i.id;
    }
}

// Only "b" has placements of its own for "en". They take the place of its default list instead of
// being added to it, and "ja", for which it has none, keeps the default.
TEST(EditorActionCatalogBuild, PlacementsForTheLocaleReplaceTheDefaults) {
    std::vector<EditorActionDefinition> definitions;
    definitions.emplace_back("b", "k", "style", 1, icon::TextLabel{}, act::Chain{"c"}, std::nullopt, std::nullopt,
                             std::nullopt, "selection", when::Always{}, Placements{{"toolbar", 1}},
                             std::map<std::string, Placements>{{"en", {{"bubble", 5}}}});
    definitions.emplace_back("a", "k", "style", 2, icon::TextLabel{}, act::Chain{"c"}, std::nullopt, std::nullopt,
                             std::nullopt, "selection", when::Always{}, Placements{{"toolbar", 2}},
                             std::map<std::string, Placements>{});
    // Passed without a move, since the same definitions serve both builds.
    auto en = build_editor_action_catalog("en", definitions, {});
    auto ja = build_editor_action_catalog("ja", definitions, {});
    ASSERT_EQ(en.items.size(), 2u);
    // "b" was added first and has the lower order number, but sorting by id puts "a" in front, so
    // index 1 below is "b" in both catalogs.
    EXPECT_EQ(en.items[0].id, "a");
    EXPECT_EQ(en.items[1].placements[0].surface, "bubble");
    EXPECT_EQ(ja.items[1].placements[0].surface, "toolbar");
}

}  // namespace
