/*
 * Checks the text ranks that order siblings within a parent. A rank is usually a bucket such as
 * "0|", a value and a closing colon, and plain byte order decides which sorts first. Tables fix
 * the exact results for splitting a rank and for making one after, before or between others;
 * random inserts then check that these functions together keep a list strictly sorted.
 * SiblingRanks hands out ranks for children added in order, and these also serve as a starting
 * point for the inserts.
 */
#include "binds/ranks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "types/bind.hpp"

namespace {

using namespace binds;

// The bucket keeps its bar and defaults to "0|" when there is none. One closing colon is removed,
// so "x::" leaves "x:", and anything after a second bar is dropped.
TEST(Ranks, SplitRank) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"0|h00000:", "0|", "h00000"},
        {"abc", "0|", "abc"},
        {"a|b|c", "a|", "b"},
        {"0|:", "0|", ""},
        {"0|", "0|", ""},
        {"1|x::", "1|", "x:"},
        {"", "0|", ""},
        {"0|i00000:z", "0|", "i00000:z"},
    };
    for (const auto& [rank, bucket, value] : cases) {
        auto [b, v] = split_rank(rank);
        EXPECT_EQ(b, bucket) << rank;
        EXPECT_EQ(v, value) << rank;
    }
}

TEST(Ranks, NextRank) {
    EXPECT_EQ(generate_next_rank(std::nullopt), "0|h00001:");
    // The last character of the value is raised by one, with "a" following "9". A "z" or a
    // character outside the alphabet cannot be raised, so "m" is appended. The rest of the text
    // stays as it is: "abc" gains neither a bucket nor a colon.
    const std::pair<std::string, std::string> cases[] = {
        {"", "0|h00000:"},
        {":", "m:"},
        {"0|h00009:", "0|h0000a:"},
        {"0|h0000y:", "0|h0000z:"},
        {"0|h0000z:", "0|h0000zm:"},
        {"0|h0000zm:", "0|h0000zn:"},
        {"abc", "abd"},
        {"0|", "0|m"},
        {"0|i00000:zz", "0|i00000:zzm"},
        {"0|h\xe3\x81\x82:", "0|h\xe3\x81\x82m:"},
    };
    for (const auto& [rank, next] : cases) EXPECT_EQ(generate_next_rank(rank), next) << rank;
}

TEST(Ranks, PrevRank) {
    EXPECT_EQ(generate_prev_rank(std::nullopt), "0|g00000:");
    // The last character that is not "0" is lowered, so "100" gives "000". When there are just
    // zeros, a longer run is returned: it sorts first because "0" comes before the colon in byte
    // order. Unlike the next rank, the result always has a bucket and a colon, as "x" shows.
    const std::pair<std::string, std::string> cases[] = {
        {"0|h00000:", "0|g00000:"},
        {"0|a0:", "0|90:"},
        {"0|100:", "0|000:"},
        {"0|000:", "0|00000:"},
        {"0|:", "0|00000:"},
        {"", "0|00000:"},
        {"x", "0|w:"},
        {"a|b|c", "a|a:"},
        {"0|hZ:", "0|hZ:"},
        {"0|h0000a:", "0|h00009:"},
        // Values of five or more "0"s get one more, which sorts first.
        {"0|00000:", "0|000000:"},
        {"0|0000000:", "0|00000000:"},
    };
    for (const auto& [rank, prev] : cases) EXPECT_EQ(generate_prev_rank(rank), prev) << rank;
}

TEST(Ranks, BetweenRank) {
    // Characters count from 0 to 35, so "h" (17) and "p" (25) meet at "l" (21). Without room, "m"
    // is appended to the lower value. Digits sort before the colon and letters after it, which is
    // why "a:" and "ab:" give "aa:"; the arithmetic middle "a5:" would sort before "a:".
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"0|h00000:", "0|h00002:", "0|h00001:"},
        {"0|h00000:", "0|h00001:", "0|h00000m:"},
        {"0|h00000:", "0|i00000:", "0|h00000m:"},
        {"0|h:", "0|p:", "0|l:"},
        {"0|h00000:", "0|z00000:", "0|q:"},
        {"0|h00000:", "0|h00000:", "0|h00001:"},
        {"0|h00001:", "0|h00000:", "0|h00002:"},
        {"1|h00000:", "0|h00004:", "1|h00002:"},
        {"0|h0000a:", "0|h0000am:", "0|h0000ab:"},
        // One value begins the other: the value midpoint would sort after the upper rank.
        {"0|i00000:", "0|i00000:z", "0|i00000:h:"},
        {"0|i00000:z", "0|i00000:zz", "0|i00000:zh:"},
        {"0|a:", "0|ab:", "0|aa:"},
        {"0|h00:", "0|h0:", "0|h01:"},
        {"0|h0:", "0|h00:", "0|h0m:"},  // the lower text sorts after the upper one: next of lower
    };
    for (const auto& [lower, upper, between] : cases) {
        auto rank = generate_between_rank(lower, upper);
        EXPECT_EQ(rank, between) << lower << " / " << upper;
        // Equal or reversed inputs have no place between them. They get the rank after the lower
        // one, so the strict check applies to ordered pairs alone.
        if (lower < upper) {
            EXPECT_LT(lower, rank);
            EXPECT_LT(rank, upper);
        }
    }
}

// Inserts at random places among siblings, as adding and moving nodes does, and checks that
// every new rank lands exactly where it was meant to in the bytewise order.
void insert_randomly(std::vector<std::string> siblings, std::mt19937& random, int inserts) {
    // The list is a copy, so a caller can reuse its own for the next seed. It has to be sorted
    // first, because the neighbours of a place are taken by index.
    std::sort(siblings.begin(), siblings.end());
    for (int n = 0; n < inserts; ++n) {
        // Both bounds are included, so the place can equal the size, which means appending.
        std::uniform_int_distribution<std::size_t> place(0, siblings.size());
        std::size_t at = place(random);
        std::string rank;
        if (siblings.empty())
            rank = generate_next_rank(std::nullopt);
        else if (at == 0)
            rank = generate_prev_rank(siblings.front());
        else if (at == siblings.size())
            rank = generate_next_rank(siblings.back());
        else
            rank = generate_between_rank(siblings[at - 1], siblings[at]);
        // A fatal assertion leaves just this function, and GoogleTest allows it here because the
        // function returns void.
        if (at > 0) {
            ASSERT_LT(siblings[at - 1], rank) << "insert " << n;
        }
        if (at < siblings.size()) {
            ASSERT_LT(rank, siblings[at]) << "insert " << n;
        }
        siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), rank);
    }
}

TEST(Ranks, RandomInsertsKeepSiblingsInStrictOrderFromFreshRanks) {
    // Fixed seeds make a failing run repeatable.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        insert_randomly({}, random, 300);
    }
}

// Children added in order get ranks per parent, each sorting after its elder sibling's.
TEST(Ranks, SiblingRanksCountEachParentApart) {
    const std::vector<std::pair<std::string, std::string>> added = {
        {"root", "0|i00000:"},   {"root", "0|i00000:z"}, {"a", "0|i00000:"},
        {"root", "0|i00000:zz"}, {"a", "0|i00000:z"},    {"b", "0|i00000:"},
    };
    // One object serves all parents. The first child of "a" gets the same rank as the first child
    // of "root", because just siblings are compared with each other.
    SiblingRanks ranks;
    std::map<std::string, std::string> last;
    for (const auto& [parent, rank] : added) {
        auto made = ranks.next(parent);
        EXPECT_EQ(made, rank) << parent;
        if (last.contains(parent)) {
            EXPECT_TRUE(types::rank_less(last[parent], made)) << made;
        }
        last[parent] = made;
    }
}

TEST(Ranks, RandomInsertsKeepSiblingsInStrictOrderFromImportRanks) {
    std::vector<std::string> imported;
    SiblingRanks ranks;
    // These ranks grow by one "z" per child, so each text begins the next. That makes the inserts
    // go through the prefix case of the between function.
    for (int i = 0; i < 8; ++i) imported.push_back(ranks.next("root"));
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        insert_randomly(imported, random, 300);
    }
}

}  // namespace
