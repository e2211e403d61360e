// The native menu bar: its entries in both languages, the language rule, Open
// Recent from the recent-projects list, and what happens when a step fails.
#include <gtest/gtest.h>

#include "menu/lang_state.hpp"
#include "menu/menu_bar.hpp"
#include "menu_test_support.hpp"
#include "recent_projects/recent_projects.hpp"
#include "support/app_backend.hpp"

namespace {

using menu_test::expected_menu_bar;
using menu_test::set_recent;
using recent_projects::RecentList;
using recent_projects::RecentProjectsState;
using test_support::Backend;

// Gives JSON null when no bar is installed, so a comparison with an expected bar then fails with a
// readable difference instead of dereferencing an empty result.
json::Value installed(const Backend& b) {
    auto menu = b.app->menu();
    return menu ? shell::menu_to_json(*menu) : json::Value(nullptr);
}

// Folds both outcomes into one value: a success gives the command's own reply, which is null here,
// and a failure gives an object with the key "error". One comparison therefore checks the outcome
// and its text together.
json::Value update(const Backend& b, const std::string& lang) {
    auto reply = b.app->call("update_menu_labels", {{"lang", lang}});
    return reply.ok ? reply.value : json::Value{{"error", reply.value}};
}

// The recorded language is kept apart from the labels on the installed bar. The failure tests
// below show the two disagreeing, so both are checked.
std::string language(const Backend& b) { return menu::current_language(*b.app); }

// Throws while the list is held, which leaves it unusable for later callers. The exception comes
// back out through with_list and has to be caught here, or the test itself would end.
void poison(RecentProjectsState& state) {
    try {
        (void)state.with_list([](RecentList&) { throw std::runtime_error("holder failed"); });
    } catch (const std::runtime_error&) {}
}

TEST(MenuBar, StartsInEnglishWithTheWholeBar) {
    Backend b;
    // No command has run yet, so the bar must already be in place once the backend is built.
    EXPECT_EQ(installed(b), expected_menu_bar(false));
    EXPECT_EQ(language(b), "en");
}

TEST(MenuBar, OnlyTheExactTextJaGivesJapanese) {
    struct Case {
        std::string lang;
        bool japanese;
    };
    // The near misses (a region suffix, capitals, a trailing space, the empty text) show that the
    // input is neither trimmed, case-folded nor matched by prefix.
    const Case cases[] = {{"ja", true}, {"en", false},  {"ja-JP", false}, {"JA", false},
                          {"", false},  {"ja ", false}, {"fr", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("lang \"" + c.lang + "\"");
        // A new backend for each case keeps the language and bar of the previous case from hiding
        // a call that did nothing.
        Backend b;
        EXPECT_EQ(update(b, c.lang), json::Value(nullptr));
        EXPECT_EQ(installed(b), expected_menu_bar(c.japanese));
        EXPECT_EQ(language(b), c.lang);  // kept exactly as sent
    }
}

TEST(MenuBar, SwitchingBackAndForthRebuildsTheSameBars) {
    Backend b;
    ASSERT_EQ(update(b, "ja"), json::Value(nullptr));
    const json::Value first_ja = installed(b);
    ASSERT_EQ(update(b, "en"), json::Value(nullptr));
    EXPECT_EQ(installed(b), expected_menu_bar(false));
    ASSERT_EQ(update(b, "ja"), json::Value(nullptr));
    // The repeated call checks that a rebuild replaces the bar and does not add to it.
    ASSERT_EQ(update(b, "ja"), json::Value(nullptr));
    EXPECT_EQ(installed(b), first_ja);
    EXPECT_EQ(installed(b), expected_menu_bar(true));
}

TEST(MenuBar, OpenRecentListsTheEntriesAsTheyWereAtTheLastBuild) {
    Backend b;
    // Ten entries, two with the same name: ten items, ids 0 to 9 in list order, the two read
    // apart by their folders.
    set_recent(b, {"長編", "短編", "長編", "d", "e", "f", "g", "h", "i", "j"});
    // A name that occurs more than once gets its folder appended, while a name that occurs once,
    // such as 短編, stays bare.
    const std::vector<std::string> ten = {
        "長編 — /novels/長編", "短編", "長編 — /novels/長編", "d", "e", "f", "g", "h", "i", "j"};
    ASSERT_EQ(update(b, "ja"), json::Value(nullptr));
    EXPECT_EQ(installed(b), expected_menu_bar(true, ten));

    // A change to the list does not rebuild the bar; the next call does.
    ASSERT_TRUE(b.app->call("add_to_recent", {{"name", "新作"}, {"path", "/novels/new"}}).ok);
    EXPECT_EQ(installed(b), expected_menu_bar(true, ten));
    ASSERT_EQ(update(b, "en"), json::Value(nullptr));
    // The new entry goes to the front and the list stays at ten, so "j" has dropped off the end.
    // Every remaining item moves up by one id.
    EXPECT_EQ(installed(b), expected_menu_bar(false, {"新作", "長編 — /novels/長編", "短編", "長編 — /novels/長編", "d",
                                                      "e", "f", "g", "h", "i"}));

    // Two projects of one name in two folders, beside one of a name of its own.
    ASSERT_TRUE(b.app->state<RecentProjectsState>().with_list([](RecentList& list) {
        // Written directly because set_recent derives the folder from the name and so cannot give
        // one name two folders.
        list.entries = {
            {"長編", "/a/長編", std::nullopt}, {"長編", "/b/長編", std::nullopt}, {"短編", "/a/短編", std::nullopt}};
    }));
    // The language is already "en" here, yet the call must still rebuild to pick up the changed
    // list.
    ASSERT_EQ(update(b, "en"), json::Value(nullptr));
    EXPECT_EQ(installed(b), expected_menu_bar(false, {"長編 — /a/長編", "長編 — /b/長編", "短編"}));

    set_recent(b, {});
    ASSERT_EQ(update(b, "en"), json::Value(nullptr));
    EXPECT_EQ(installed(b), expected_menu_bar(false));  // an empty submenu, no placeholder
}

TEST(MenuBar, AnUnusableRecentListFailsAndKeepsTheOldBar) {
    Backend b;
    const json::Value before = installed(b);
    poison(b.app->state<RecentProjectsState>());
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(update(b, "ja"), (json::Value{{"error", "poisoned lock: another task failed inside"}}));
    EXPECT_EQ(installed(b), before);
    EXPECT_EQ(language(b), "ja");  // the language was recorded first
}

TEST(MenuBar, AnUnusableLanguageLockStillBuildsTheBar) {
    Backend b;
    auto& state = b.app->state<menu::LangState>();
    try {
        (void)state.language.with([](std::string&) -> int { throw std::runtime_error("holder failed"); });
    } catch (const std::runtime_error&) {}
    // The labels follow the argument of the call and not the stored language, so the bar turns
    // Japanese although the language could not be recorded.
    EXPECT_EQ(update(b, "ja"), json::Value(nullptr));
    EXPECT_EQ(installed(b), expected_menu_bar(true));
    EXPECT_EQ(language(b), "en");  // unreadable: the actions fall back to English
}

TEST(MenuBar, AShellThatRefusesTheBarFailsWithItsTextAndKeepsTheOldBar) {
    Backend b;
    b.app->fail_set_menu("menu bar could not be created");
    EXPECT_EQ(update(b, "ja"), (json::Value{{"error", "menu bar could not be created"}}));
    EXPECT_EQ(installed(b), expected_menu_bar(false));
    // Clearing the failure and repeating the same call shows that the refusal left nothing behind
    // that blocks a later build.
    b.app->fail_set_menu(std::nullopt);
    EXPECT_EQ(update(b, "ja"), json::Value(nullptr));
    EXPECT_EQ(installed(b), expected_menu_bar(true));
}

TEST(MenuBar, TheLanguageMustBeText) {
    Backend b;
    auto reply = b.app->call("update_menu_labels", {{"lang", 1}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value,
              "invalid args `lang` for command `update_menu_labels`: invalid type: integer `1`, "
              "expected a string");
    // A missing key has its own message, distinct from the one for a value of the wrong type.
    reply = b.app->call("update_menu_labels", json::Value::object());
    EXPECT_EQ(reply.value,
              "invalid args `lang` for command `update_menu_labels`: command update_menu_labels "
              "missing required key lang");
    // Checked once after both refused calls: neither may have reached the rebuild.
    EXPECT_EQ(installed(b), expected_menu_bar(false));
}

}  // namespace
