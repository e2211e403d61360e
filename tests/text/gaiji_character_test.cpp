#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/gaiji_character.hpp"

namespace {

using text::gaiji::named_character;

TEST(GaijiCharacter, TheCodeAnAnnotationNamesGivesItsCharacter) {
    struct Case {
        std::string_view annotation;
        std::optional<std::string> character;
    };
    const std::vector<Case> cases = {
        {"「木＋越」、第3水準1-86-11", "樾"},
        {"「てへん＋劣」、第3水準1-84-77", "挘"},
        // Plane 2 after the EUC single shift; a cell beyond the first plane of Unicode.
        {"「人＋丿」、第4水準2-1-1", "𠂉"},
        {"「にんべん＋會」、第4水準2-3-1、12-4", "儈"},
        // A kana with its combining mark is one cell.
        {"「か」に半濁点、第3水準1-4-87", "か\u309A"},
        {"「口＋亡」、U+5301、ページ数-行数", "匁"},
        {"「木＋越」、UCS-6A3E", "樾"},
        {"U+20089", "𠂉"},
        {"u+6a3e を名乗らない", std::nullopt},
        // Codes that name nothing.
        {"「言＋墟のつくり」", std::nullopt},
        {"始め二重山括弧、1-1-52", std::nullopt},
        {"第3水準1-95-1", std::nullopt},
        {"第3水準1-0-1", std::nullopt},
        {"第4水準2-2-1", std::nullopt},
        {"U+D800", std::nullopt},
        {"U+110000", std::nullopt},
        {"U+0000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(named_character(c.annotation), c.character) << c.annotation;
}

}  // namespace
