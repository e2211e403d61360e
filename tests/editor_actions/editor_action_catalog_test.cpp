/*
 * Pins the JSON that the editor action catalogue serves, down to key order and row order. The
 * first suite mostly asks get_editor_action_catalog_json for a locale's catalogue and compares the
 * dumped text with literals. The second gives build_editor_action_catalog its own locale,
 * definitions and feature list, and so reaches cases the served rows do not show: unsupported
 * features and placements set for one locale. Both depend on served items being sorted by id,
 * while the definitions keep their table order. Adding an action therefore means changing several
 * of these tests.
 */
#include <gtest/gtest.h>

#include "editor_actions/editor_action_catalog.hpp"

namespace {

using namespace editor_actions;

TEST(EditorActionCatalog, LocaleIsNormalised) {
    // The rows fit a case-sensitive test of the first two letters: "en-GB" and even "english" give
    // "en", while "EN" does not. Everything else here falls back to "ja", including no locale, the
    // empty string and the single letter "e", so input shorter than two characters has to be
    // handled too.
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {std::nullopt, "ja"}, {"en", "en"}, {"en-GB", "en"}, {"english", "en"}, {"EN", "ja"},
        {"fr", "ja"},         {"e", "ja"},  {"", "ja"},      {"ja-JP", "ja"},
    };
    for (const auto& [locale, expected] : cases) {
        EXPECT_EQ(get_editor_action_catalog_json(locale)["locale"], expected) << locale.value_or("<none>");
    }
}

// The table runs group by group, by rising order within each: undo, redo and zenMode are 10, 20
// and 30 of view, then ruby opens cjk at 10. Serving sorts by id instead, so undo is first here
// but stands at index 19 of the served items.
TEST(EditorActionCatalog, DefinitionsComeInDefinitionOrder) {
    std::vector<std::string> ids;
    for (const auto& definition : editor_action_definitions()) ids.push_back(definition.id);
    EXPECT_EQ(ids,
              (std::vector<std::string>{"undo",       "redo",     "zenMode",       "ruby",        "emphasis",
                                        "sideline",   "warichu",  "gaiji",         "kaeriten",    "box",
                                        "image",      "video",    "alignLeft",     "alignCenter", "alignRight",
                                        "bold",       "italic",   "underline",     "textColor",   "backgroundColor",
                                        "fontFamily", "fontSize", "horizontalRule"}));
}

// Every cell of every item, in the served order.
TEST(EditorActionCatalog, EveryItemIsPinned) {
    // Rows stand in id order, so alignCenter with order 20 comes before alignLeft with order 10; a
    // new row goes where its id sorts, not at the end. A cell without a value is written as null,
    // as feature is for undo, redo and zenMode, but attrs is left out where a mark or node has
    // none. In each row the toolbar priority equals order, and a bubble placement appears exactly
    // where the condition is nonEmptyTextSelection.
    const char* const expected[] =
        {
            R"({"id":"alignCenter","labelKey":"menu.align_center","groupId":"align","order":20,"icon":{"kind":"lucide","name":"AlignCenter"},"action":{"kind":"chain","command":"setTextAlign:center"},"feature":"Alignment","active":{"kind":"attr","attrs":{"textAlign":"center"}},"enabled":null,"target":"paragraph","when":{"kind":"always"},"placements":[{"surface":"toolbar","priority":20}],"supported":true})",
            R"({"id":"alignLeft","labelKey":"menu.align_left","groupId":"align","order":10,"icon":{"kind":"lucide","name":"AlignLeft"},"action":{"kind":"chain","command":"setTextAlign:left"},"feature":"Alignment","active":{"kind":"attr","attrs":{"textAlign":"left"}},"enabled":null,"target":"paragraph","when":{"kind":"always"},"placements":[{"surface":"toolbar","priority":10}],"supported":true})",
            R"({"id":"alignRight","labelKey":"menu.align_right","groupId":"align","order":30,"icon":{"kind":"lucide","name":"AlignRight"},"action":{"kind":"chain","command":"setTextAlign:right"},"feature":"Alignment","active":{"kind":"attr","attrs":{"textAlign":"right"}},"enabled":null,"target":"paragraph","when":{"kind":"always"},"placements":[{"surface":"toolbar","priority":30}],"supported":true})",
            R"({"id":"backgroundColor","labelKey":"menu.background_color","groupId":"style","order":50,"icon":{"kind":"textLabel"},"action":{"kind":"colorPicker","mark":"background_color","attr":"color","noneLabelKey":"menu.background_color_none"},"feature":"BackgroundColor","active":null,"enabled":null,"target":"selection","when":{"kind":"nonEmptyTextSelection"},"placements":[{"surface":"toolbar","priority":50},{"surface":"bubble","priority":20}],"supported":true})",
            R"({"id":"bold","labelKey":"menu.bold","groupId":"style","order":10,"icon":{"kind":"lucide","name":"Bold"},"action":{"kind":"chain","command":"toggleBold"},"feature":"Bold","active":{"kind":"mark","name":"bold"},"enabled":null,"target":"selection","when":{"kind":"nonEmptyTextSelection"},"placements":[{"surface":"toolbar","priority":10},{"surface":"bubble","priority":60}],"supported":true})",
            R"({"id":"box","labelKey":"menu.box","groupId":"cjk","order":70,"icon":{"kind":"textLabel"},"action":{"kind":"chain","command":"toggleBox"},"feature":"Box","active":{"kind":"mark","name":"box"},"enabled":null,"target":"selection","when":{"kind":"nonEmptyTextSelection"},"placements":[{"surface":"toolbar","priority":70},{"surface":"bubble","priority":50}],"supported":true})",
            R"({"id":"emphasis","labelKey":"menu.emphasis","groupId":"cjk","order":20,"icon":{"kind":"textLabel"},"action":{"kind":"chain","command":"toggleEmphasis"},"feature":"Emphasis","active":{"kind":"mark","name":"emphasis"},"enabled":null,"target":"selection","when":{"kind":"nonEmptyTextSelection"},"placements":[{"surface":"toolbar","priority":20},{"surface":"bubble","priority":20}],"supported":true})",
            R"({"id":"fontFamily","labelKey":"menu.font_family","groupId":"style","order":60,"icon":{"kind":"textLabel"},"action":{"kind":"select","mark":"font_family","attr":"family","options":[{"value":"","labelKey":"menu.font_family_none"},{"value":"serif","labelKey":"menu.font_family_serif"},{"value":"sans","labelKey":"menu.font_family_sans"}]},"feature":"FontFamily","active":null,"enabled":null,"target":"selection","when":{"kind":"nonEmptyTextSelection"},"placements":[{"surface":"toolbar","priority":60},{"surface":"bubble","priority":30}],"supported":true})",
            R"({"id":"fontSize","labelKey":"menu.font_size","groupId":"style","order":70,"icon":{"kind":"textLabel"},"action":{"kind":"select","mark":"font_size","attr":"level","options":[{"value":"-3","labelKey":"menu.font_size_minus3"},{"value":"-2","labelKey":"menu.font_size_minus2"},{"value":"-1","labelKey":"menu.font_size_minus1"},{"value":"","labelKey":"menu.font_size_standard"},{"value":"1","labelKey":"menu.font_size_plus1"},{"value":"2","labelKey":"menu.font_size_plus2"},{"value":"3","labelKey":"menu.font_size_plus3"}]},"feature":"FontSize","active":null,"enabled":null,"target":"selection","when":{"kind":"nonEmptyTextSelection"},"placements":[{"surface":"toolbar","priority":70},{"surface":"bubble","priority":40}],"supported":true})",
            R"({"id":"gaiji","labelKey":"menu.gaiji","groupId":"cjk","order":50,"icon":{"kind":"textLabel"},"action":{"kind":"modal","modal":"gaiji"},"feature":"Gaiji","active":{"kind":"mark","name":"gaiji"},"enabled":null,"target":"selection","when":{"kind":"always"},"placements":[{"surface":"toolbar","priority":50}],"supported":true})",
            R"({"id":"horizontalRule","labelKey":"menu.hr","groupId":"other","order":10,"icon":{"kind":"lucide","name":"Scissors"},"action":{"kind":"chain","command":"setRule"},"feature":"Rule","active":null,"enabled":null,"target":"block","when":{"kind":"always"},"placements":[{"surface":"toolbar","priority":10}],"supported":true})",
            R"({"id":"image","labelKey":"menu.image","groupId":"asset","order":10,"icon":{"kind":"lucide","name":"Image"},"action":{"kind":"modal","modal":"image"},"feature":"Image","active":{"kind":"node","name":"image"},"enabled":null,"target":"block","when":{"kind":"always"},"placements":[{"surface":"toolbar","priority":10}],"supported":true})",
            R"({"id":"italic","labelKey":"menu.italic","groupId":"style","order":20,"icon":{"kind":"lucide","name":"Italic"},"action":{"kind":"chain","command":"toggleItalic"},"feature":"Italic","active":{"kind":"mark","name":"italic"},"enabled":null,"target":"selection","when":{"kind":"nonEmptyTextSelection"},"placements":[{"surface":"toolbar","priority":20},{"surface":"bubble","priority":70}],"supported":true})",
            R"({"id":"kaeriten","labelKey":"menu.kaeriten","groupId":"cjk","order":60,"icon":{"kind":"textLabel"},"action":{"kind":"modal","modal":"kaeriten"},"feature":"Kaeriten","active":{"kind":"mark","name":"kaeriten"},"enabled":null,"target":"selection","when":{"kind":"always"},"placements":[{"surface":"toolbar","priority":60}],"supported":true})",
            R"({"id":"redo","labelKey":"menu.redo","groupId":"view","order":20,"icon":{"kind":"lucide","name":"Redo"},"action":{"kind":"chain","command":"redo"},"feature":null,"active":null,"enabled":{"kind":"can","command":"redo"},"target":"selection","when":{"kind":"always"},"placements":[{"surface":"toolbar","priority":20}],"supported":true})",
            R"({"id":"ruby","labelKey":"menu.ruby","groupId":"cjk","order":10,"icon":{"kind":"textLabel"},"action":{"kind":"modal","modal":"ruby"},"feature":"Ruby","active":{"kind":"mark","name":"ruby"},"enabled":null,"target":"selection","when":{"kind":"nonEmptyTextSelection"},"placements":[{"surface":"toolbar","priority":10},{"surface":"bubble","priority":10}],"supported":true})",
            R"({"id":"sideline","labelKey":"menu.sideline","groupId":"cjk","order":30,"icon":{"kind":"textLabel"},"action":{"kind":"chain","command":"toggleSideLine"},"feature":"SideLine","active":{"kind":"mark","name":"side_line"},"enabled":null,"target":"selection","when":{"kind":"nonEmptyTextSelection"},"placements":[{"surface":"toolbar","priority":30},{"surface":"bubble","priority":30}],"supported":true})",
            R"({"id":"textColor","labelKey":"menu.color","groupId":"style","order":40,"icon":{"kind":"textLabel"},"action":{"kind":"colorPicker","mark":"color","attr":"color","noneLabelKey":"menu.color_none"},"feature":"Color","active":null,"enabled":null,"target":"selection","when":{"kind":"nonEmptyTextSelection"},"placements":[{"surface":"toolbar","priority":40},{"surface":"bubble","priority":10}],"supported":true})",
            R"({"id":"underline","labelKey":"menu.underline","groupId":"style","order":30,"icon":{"kind":"lucide","name":"Underline"},"action":{"kind":"chain","command":"toggleUnderline"},"feature":"Underline","active":{"kind":"mark","name":"underline"},"enabled":null,"target":"selection","when":{"kind":"nonEmptyTextSelection"},"placements":[{"surface":"toolbar","priority":30},{"surface":"bubble","priority":80}],"supported":true})",
            R"({"id":"undo","labelKey":"menu.undo","groupId":"view","order":10,"icon":{"kind":"lucide","name":"Undo"},"action":{"kind":"chain","command":"undo"},"feature":null,"active":null,"enabled":{"kind":"can","command":"undo"},"target":"selection","when":{"kind":"always"},"placements":[{"surface":"toolbar","priority":10}],"supported":true})",
            R"({"id":"video","labelKey":"menu.video","groupId":"asset","order":20,"icon":{"kind":"lucide","name":"Video"},"action":{"kind":"modal","modal":"video"},"feature":"Video","active":{"kind":"node","name":"video","attrs":{"provider":"local"}},"enabled":null,"target":"block","when":{"kind":"always"},"placements":[{"surface":"toolbar","priority":20}],"supported":true})",
            R"({"id":"warichu","labelKey":"menu.warichu","groupId":"cjk","order":40,"icon":{"kind":"textLabel"},"action":{"kind":"modal","modal":"warichu"},"feature":"Warichu","active":{"kind":"mark","name":"warichu"},"enabled":null,"target":"selection","when":{"kind":"nonEmptyTextSelection"},"placements":[{"surface":"toolbar","priority":40},{"surface":"bubble","priority":40}],"supported":true})",
            R"({"id":"zenMode","labelKey":"menu.view.zen_mode","groupId":"view","order":30,"icon":{"kind":"lucide","name":"Wind"},"action":{"kind":"ui","action":"zenMode"},"feature":null,"active":null,"enabled":null,"target":"selection","when":{"kind":"always"},"placements":[{"surface":"toolbar","priority":30}],"supported":true})",
        };
    const auto catalog = get_editor_action_catalog_json("en");
    // ASSERT ends the test on a mismatch, because the loop counts by expected: it would index past
    // the end of a shorter catalogue and miss extra items in a longer one.
    ASSERT_EQ(catalog["items"].size(), std::size(expected));
    // Comparing dumped text instead of values pins the member order too: labelKey is expected
    // before groupId, so a writer that sorted its keys would fail.
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(catalog["items"][i].dump(), expected[i]);
    // The rows above describe both locales. Giving an action of the real table different
    // placements in "en" and "ja" breaks this line.
    EXPECT_EQ(get_editor_action_catalog_json("ja")["items"], catalog["items"]);
}

TEST(EditorActionCatalog, EveryGroupIsPinned) {
    // Groups are sorted by their order, 10 to 60, and not by id as the items are, so "view" comes
    // first and "align" fourth. These ids are the values the items carry in groupId, so renaming
    // one means changing its items as well.
    EXPECT_EQ(get_editor_action_catalog_json(std::nullopt)["groups"].dump(),
              R"([{"id":"view","labelKey":"toolbar.group.view","order":10},)"
              R"({"id":"cjk","labelKey":"toolbar.group.cjk","order":20},)"
              R"({"id":"asset","labelKey":"toolbar.group.asset","order":30},)"
              R"({"id":"align","labelKey":"toolbar.group.align","order":40},)"
              R"({"id":"style","labelKey":"toolbar.group.style","order":50},)"
              R"({"id":"other","labelKey":"toolbar.group.other","order":60}])");
}

// The item is built by hand to reach forms that the served rows do not show: an icon with both a
// name and a label, a mark with attrs, a nodeSelection condition, an empty placement list and
// supported set to false. It goes straight to to_json_value, so the builder's sorting and support
// check take no part.
TEST(EditorActionCatalog, OtherFormsAreWrittenAsDescribed) {
    // The values are positional and follow the order of the cells in the JSON; the nullopt is
    // enabled. A member added in the middle of the item shifts those behind it, so this list has
    // to change with it.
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

using namespace editor_actions;

// An action whose feature is not supported stays in the catalogue and is merely flagged, so all 23
// definitions come back. With Bold alone supported, four items are flagged true: bold itself, and
// undo, redo and zenMode, which name no feature. The other 19 are false.
TEST(EditorActionCatalogBuild, UnsupportedFeatureIsListedAsUnsupported) {
    // auto makes a vector of this test's own, so it can be moved into the builder; it must not be
    // read after that.
    auto definitions = editor_action_definitions();
    auto catalog = build_editor_action_catalog("ja", std::move(definitions), {Feature::Bold});
    ASSERT_EQ(catalog.items.size(), 23u);
    for (const auto& i : catalog.items) {
        // The test for a missing feature has to come first, as reading an empty optional through *
        // is undefined. An action that names no feature counts as supported.
        bool expected = !i.feature || *i.feature == Feature::Bold;
        EXPECT_EQ(i.supported, expected) << i.id;
    }
}

// Two small definitions show placement choice and sorting together. "b" is entered first and has
// the lower order, yet "a" is expected first, which neither entry order nor rising order would
// give.
TEST(EditorActionCatalogBuild, PlacementsForTheLocaleReplaceTheDefaults) {
    std::vector<EditorActionDefinition> definitions;
    // emplace_back cannot deduce a type from bare braces, so Placements and the map are spelled
    // out. The map is keyed by locale: "b" has toolbar 1 by default and bubble 5 for "en".
    definitions.emplace_back("b", "k", "style", 1, icon::TextLabel{}, act::Chain{"c"}, std::nullopt, std::nullopt,
                             std::nullopt, "selection", when::Always{}, Placements{{"toolbar", 1}},
                             std::map<std::string, Placements>{{"en", {{"bubble", 5}}}});
    definitions.emplace_back("a", "k", "style", 2, icon::TextLabel{}, act::Chain{"c"}, std::nullopt, std::nullopt,
                             std::nullopt, "selection", when::Always{}, Placements{{"toolbar", 2}},
                             std::map<std::string, Placements>{});
    // The definitions are passed without std::move because both calls need them. The empty feature
    // list does not thin out the items, since support only sets a flag.
    auto en = build_editor_action_catalog("en", definitions, {});
    auto ja = build_editor_action_catalog("ja", definitions, {});
    ASSERT_EQ(en.items.size(), 2u);
    EXPECT_EQ(en.items[0].id, "a");
    // This shows replacement and not addition: had the bubble placement been appended, the default
    // toolbar one would still be at index 0.
    EXPECT_EQ(en.items[1].placements[0].surface, "bubble");
    // The map of "b" has no "ja" entry, so its default placements are served.
    EXPECT_EQ(ja.items[1].placements[0].surface, "toolbar");
}

}  // namespace
