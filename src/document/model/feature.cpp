/*
 * Converts features to and from their names through one table whose positions are the enumerator
 * values. Lookup by name scans that table and parsing builds on the lookup, so both directions
 * share the same spelling.
 */
#include "model/feature.hpp"

#include <fmt/format.h>

namespace model {
namespace {

// Must follow the enum's declared order. A missing name still compiles and leaves an empty view at
// the end, which an empty input would then match.
constexpr std::array<std::string_view, FEATURE_COUNT> NAMES = {
    "Body",    "Heading",   "Bold",     "Italic",   "Underline",   "Ruby",     "Color",      "BackgroundColor",
    "Image",   "Video",     "Vertical", "Note",     "Indentation", "Gaiji",    "Kaeriten",   "Alignment",
    "Warichu", "PageBreak", "Rule",     "Emphasis", "SideLine",    "FontSize", "FontFamily", "Table",
    "Box",
};

}  // namespace

const std::array<Feature, FEATURE_COUNT>& all_features() {
    static const auto features = [] {
        std::array<Feature, FEATURE_COUNT> out{};
        // The cast relies on the enumerators running from 0 without gaps.
        for (std::size_t i = 0; i < FEATURE_COUNT; ++i) out[i] = static_cast<Feature>(i);
        return out;
    }();
    return features;
}

std::string_view feature_name(Feature feature) { return NAMES[static_cast<std::size_t>(feature)]; }

std::optional<Feature> feature_from_name(std::string_view name) {
    for (std::size_t i = 0; i < FEATURE_COUNT; ++i) {
        if (NAMES[i] == name) return static_cast<Feature>(i);
    }
    return std::nullopt;
}

Result<Feature> parse_feature(std::string_view name) {
    if (auto feature = feature_from_name(name)) return *feature;
    std::string expected;
    for (auto known : NAMES) {
        if (!expected.empty()) expected += ", ";
        expected += fmt::format("`{}`", known);
    }
    // The list goes in bare because each name already got its backticks in the loop.
    return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", name, expected));
}

}  // namespace model
