/*
 * Checks the rule for ids that become a single file name, and the join that applies this rule
 * before it builds a path. The exact error texts are compared, including the word the caller gives
 * for the kind of id.
 */
#include "util/path_component.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PathComponent, AcceptsPlainNames) {
    // Dots are refused only when they are the whole name "." or "..", so "...", ".hidden" and
    // "a..b" pass, as do spaces and text beyond ASCII.
    for (std::string_view id :
         {"trush", "0194bba4-6a6b-7abc-8def-0123456789ab", "章 一", "a.json", "...", ".hidden", "a..b"})
        EXPECT_TRUE(util::check_path_component(id)) << id;
}

TEST(PathComponent, RefusesAnythingThatIsNotOneComponent) {
    struct Case {
        // A std::string, since one case holds a NUL in its middle: built with the length 3 it
        // keeps all of "a\0b", where a plain C string would end after the "a".
        std::string id;
        const char* error;
    } cases[] = {
        {"", "invalid bind id: it is empty"},
        {"a/b", "invalid bind id `a/b`: it must not contain \"/\" or \"\\\""},
        {"/etc/passwd", "invalid bind id `/etc/passwd`: it must not contain \"/\" or \"\\\""},
        {"../x", "invalid bind id `../x`: it must not contain \"/\" or \"\\\""},
        {"a\\b", "invalid bind id `a\\b`: it must not contain \"/\" or \"\\\""},
        {"x/", "invalid bind id `x/`: it must not contain \"/\" or \"\\\""},
        {std::string("a\0b", 3), "invalid bind id: it must not contain a NUL character"},
        {".", "invalid bind id `.`: \".\" and \"..\" are not names"},
        {"..", "invalid bind id `..`: \".\" and \"..\" are not names"},
    };
    for (const auto& c : cases) {
        auto checked = util::check_path_component(c.id, "bind id");
        ASSERT_FALSE(checked) << c.id;
        EXPECT_EQ(checked.error(), c.error);
    }
    // Without a word for the kind of id, the message says just "id".
    EXPECT_EQ(util::check_path_component("..").error(), "invalid id `..`: \".\" and \"..\" are not names");
}

TEST(PathComponent, ChildPathJoinsOnlyCheckedIds) {
    auto path = util::child_path("/p/binds", "main", ".json");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, std::filesystem::path("/p/binds/main.json"));

    // A refused id gives the checker's own message and no path at all.
    auto escaped = util::child_path("/p/binds", "../../etc/passwd", ".json", "bind id");
    ASSERT_FALSE(escaped);
    EXPECT_EQ(escaped.error(), "invalid bind id `../../etc/passwd`: it must not contain \"/\" or \"\\\"");
}

}  // namespace
