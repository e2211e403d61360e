/*
 * Compares two SipHash variants and a hex digest of texts with fixed values. The digests must stay
 * the same from build to build, so a changed value here means the function itself now gives other
 * results.
 */
#include "util/siphash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives the bytes 0, 1, 2 and so on up to n-1; the longest message used here has 63.
std::string counting_bytes(std::size_t n) {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(i));
    return bytes;
}

// The published SipHash-2-4 vectors: key 00..0f, message 00..n-1.
TEST(SipHash, TwoFourMatchesThePublishedVectors) {
    // The key bytes 00 to 0f read as two little-endian words: 00 to 07 give 0x0706050403020100,
    // the rest the second word.
    const util::SipKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
    // SipHash takes its input in words of eight bytes, so the lengths lie around that limit: 7 and
    // 15 leave a tail one byte short of a word, 8 leaves none.
    const std::pair<std::size_t, std::uint64_t> cases[] = {
        {0, 0x726fdb47dd0e0e31ULL},  {1, 0x74f839c593dc67fdULL},  {2, 0x0d6c8009d9a94f5aULL},
        {3, 0x85676696d7fb7e2dULL},  {7, 0xab0200f58b01d137ULL},  {8, 0x93f5f5799a932462ULL},
        {15, 0xa129ca6149be45e5ULL}, {63, 0x958a324ceb064572ULL},
    };
    for (auto [length, digest] : cases) EXPECT_EQ(util::siphash24(key, counting_bytes(length)), digest) << length;
}

// SipHash-1-3 under the zero key, as CPython's bytes hash computes it with PYTHONHASHSEED=0.
TEST(SipHash, OneThreeUnderTheZeroKeyMatchesAnIndependentImplementation) {
    const std::pair<std::size_t, std::uint64_t> cases[] = {
        {1, 0x68a914128e01e473ULL}, {7, 0x2f098ab0c751325aULL},  {8, 0xead411e67ebe2eeaULL},
        {9, 0x75927f9d95124362ULL}, {16, 0x8972188433a5c5b7ULL},
    };
    for (auto [length, digest] : cases) EXPECT_EQ(util::siphash13({}, counting_bytes(length)), digest) << length;
}

TEST(SipHash, TextDigestCoversTheEndMarkAndDropsLeadingZeros) {
    EXPECT_EQ(util::text_digest_hex(""), "30406ea523c53def");
    EXPECT_EQ(util::text_digest_hex("吾輩は猫である。名前はまだ無い。"), "975d40afd3f84526");
    EXPECT_EQ(util::text_digest_hex(R"({"id":"n1","format_version":1,"content":{"type":"root","data":[]}})"),
              "c61fd61d66092027");
    // A last byte of 0xff counts like any other, so it must not be mistaken for the end of the
    // shorter text.
    EXPECT_NE(util::text_digest_hex("ab"), util::text_digest_hex("ab\xff"));
}

}  // namespace
