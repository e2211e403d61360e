// Generated documents loaded into the editor and saved straight back.
// OSTREL_ROUND_TRIP_COUNT runs more documents, OSTREL_ROUND_TRIP_SEED another
// series; a failure names the seed that rebuilds the failing document alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "captured_log.hpp"
#include "json/value.hpp"
#include "round_trip.hpp"

namespace {

using namespace vrt_test;

std::uint64_t number_from_environment(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::stoull(text) : fallback;
}

std::string first_difference(const std::vector<std::string>& expected, const std::vector<std::string>& found) {
    std::size_t at = 0;
    while (at < expected.size() && at < found.size() && expected[at] == found[at]) ++at;
    auto token = [at](const std::vector<std::string>& tokens) {
        return at < tokens.size() ? tokens[at] : std::string("<end>");
    };
    return fmt::format("token {}: expected {}, found {}", at, token(expected), token(found));
}

TEST(EditorRoundTripRandom, GeneratedDocumentsKeepTextReadingsIdsAndAnnotationsAndSaveAgainUnchanged) {
    const std::uint64_t seed = number_from_environment("OSTREL_ROUND_TRIP_SEED", 20261215);
    const std::uint64_t count = number_from_environment("OSTREL_ROUND_TRIP_COUNT", 3000);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::mt19937_64 random(seed + i);
        const VrtIrNode original = random_document(random);
        CapturedLog log;
        auto saved = load_then_save(original);
        auto lines = log.lines();
        const std::string reproduce =
            fmt::format("OSTREL_ROUND_TRIP_SEED={} OSTREL_ROUND_TRIP_COUNT=1; stored document: {}", seed + i,
                        original.to_json_value().dump());
        ASSERT_TRUE(saved) << saved.error() << "\n" << reproduce;
        const auto expected = document_tokens(original);
        const auto found = document_tokens(*saved);
        ASSERT_EQ(found, expected) << first_difference(expected, found) << "\n" << reproduce;
        ASSERT_TRUE(lines.empty()) << lines.front() << "\n" << reproduce;
        // Saved once, the node is what the editor gives back: loading and saving it unchanged
        // must leave the stored bytes as they are (no rewrite, no "on_save" export).
        auto again = load_then_save(*saved);
        ASSERT_TRUE(again) << again.error() << "\n" << reproduce;
        ASSERT_EQ(again->to_json_value().dump(), saved->to_json_value().dump()) << reproduce;
    }
}

}  // namespace
